/*
 * Sets thread names through pthread; the scoped form saves the old name first, so its destructor
 * can restore it.
 */
#include "ThreadName.h"

#include <pthread.h>

namespace korvani {

void nameCurrentThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

ScopedThreadName::ScopedThreadName(const char* name)
{
    pthread_getname_np(pthread_self(), previous_.data(), previous_.size());
    nameCurrentThread(name);
}

ScopedThreadName::~ScopedThreadName() { nameCurrentThread(previous_.data()); }

} // namespace korvani
