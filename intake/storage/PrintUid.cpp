#include "intake/storage/PrintUid.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <unistd.h>

std::string NewPrintUid()
{
    // Two processes started within one second make different UIDs by the process
    // id; within the process the counter keeps them apart.
    static const unsigned long start = static_cast<unsigned long>(std::time(nullptr));
    static std::atomic<unsigned long> counter{0};
    char text[65];
    std::snprintf(text, sizeof text, "2.245.3.%lu.%lu.%lu.2", start,
                  static_cast<unsigned long>(::getpid()), counter.fetch_add(1));
    return text;
}
