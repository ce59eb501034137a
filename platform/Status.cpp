/*
 * Appends strerror's text after a colon, unless the error is 0.
 */
#include "platform/Status.h"

#include <cstring>

std::string WithSystemReason(const std::string& words, int systemError)
{
    return systemError == 0 ? words : words + ": " + std::strerror(systemError);
}
