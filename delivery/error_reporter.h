// How the reading code reports a failure without knowing the component object: the object that owns it hands
// itself in as an ErrorReporter, which sets the calling thread's error object as the component does.
#pragma once

#include "delivery/krell_errors.h"

class ErrorReporter {
  public:
    // Sets the calling thread's error object for `error` (its message, the reporter's identity) and returns
    // its code.
    virtual HRESULT ReportError(const KrellError& error) const = 0;

  protected:
    ~ErrorReporter() = default;
};
