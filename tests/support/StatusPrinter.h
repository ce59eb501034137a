#pragma once
#include <ostream>

#include "platform/Status.h"

// Failed expectations on a status print its words, not its bytes. Describe
// is the subsystem's own, found through the status's code.
template <typename Errc>
void PrintTo(const Status<Errc>& status, std::ostream* os)
{
    *os << '"' << Describe(status) << '"';
}

// The same for a bare code of a subsystem that has a Describe.
template <typename Errc>
    requires requires(const Status<Errc>& status) { Describe(status); }
void PrintTo(const Errc& code, std::ostream* os)
{
    PrintTo(Status<Errc>(code), os);
}
