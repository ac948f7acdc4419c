/*
 * Turns the exception that ended an operation into status text and, unless it was a cancellation,
 * an error message.
 */
#include "ContentView.h"

namespace korvani {

void ContentView::showOperationEnd(std::exception_ptr failure, const QString& cancelledStatus,
                                   const QString& failedStatus)
{
    try {
        // Needs a non-null `failure`; the first matching handler decides.
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        setStatusText(cancelledStatus);
    } catch (const Error& error) {
        setStatusText(failedStatus);
        setErrorMessage(error.description());
    } catch (const std::exception& error) {
        setStatusText(failedStatus);
        setErrorMessage(error.what());
    }
}

} // namespace korvani
