/*
 * Passes the stored answer to the handler on a thread-pool thread, copied beforehand so that the
 * job does not refer to this object.
 */
#include "SpeechAuthorization.h"

#include <QThreadPool>

namespace korvani {

void SpeechAuthorization::requestAuthorization(std::function<void(Status)> handler) const
{
    QThreadPool::globalInstance()->start([handler = std::move(handler), answer = answer_] { handler(answer); });
}

} // namespace korvani
