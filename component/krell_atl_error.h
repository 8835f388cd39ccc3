// Error reporting of the component: every failure a member returns goes with a COM error object on the
// calling thread whose GUID is the interface's identifier, whose source is the class's versioned ProgID (as
// the registry holds it) and whose description is the fixed English message of the code.
#pragma once

#include "delivery/error_reporter.h"
#include "delivery/krell_errors.h"
#include "platform/com_types.h"

// The base class of the component that knows the identity error objects carry. Reporting takes no lock; it
// runs on the failing member's thread under that member's hold of the component mutex.
class CKrellATLError : public ErrorReporter {
  public:
    CKrellATLError(const CLSID& clsid, const IID& iid) : clsid_(clsid), iid_(iid) {}

    // Sets the calling thread's error object (description `message`) and returns `hr`. When the error object
    // cannot be made, `hr` is returned without one. A zero `hr` is returned as DISP_E_EXCEPTION.
    HRESULT ReportError(const char16_t* message, HRESULT hr) const;
    HRESULT ReportError(const KrellError& error) const override {
        return ReportError(error.message, error.hr);
    }
    // The same with the system's reason for the failure (an errno value) added to the description: the fixed
    // message, a space and the reason in parentheses, "File access error. (No space left on device)". A
    // `systemError` of 0 reports the fixed message alone.
    HRESULT ReportError(const KrellError& error, int systemError) const;
    // Looks `number` up in the internal table: 0 returns S_OK and leaves the thread's error object alone,
    // every other number reports the table's code and message.
    HRESULT ReportErrorNumber(int number) const;

  private:
    CLSID clsid_;
    IID iid_;
};
