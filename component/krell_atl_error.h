// Error reporting of the component: every failure a member returns goes with a COM error object on the
// calling thread whose GUID is the interface's identifier, whose source is the class's versioned ProgID (as
// the registry holds it) and whose description is the fixed English message of the code.
#pragma once

#include "platform/com_types.h"

// One code of the component with the message that always goes with it.
struct KrellError {
    HRESULT hr;
    const char16_t* message;
};

// The codes the component's members return (FACILITY_ITF, severity error).
inline constexpr KrellError kErrUnexpected{MakeHResult(0x80040300), u"Unexpected error."};
inline constexpr KrellError kErrMemory{MakeHResult(0x80040302), u"Memory error."};
inline constexpr KrellError kErrFileAccess{MakeHResult(0x80040303), u"File access error."};
inline constexpr KrellError kErrFileFormat{MakeHResult(0x80040304), u"File format error."};
inline constexpr KrellError kErrVideoFormat{MakeHResult(0x80040305), u"Video format unsupported."};
inline constexpr KrellError kErrAudioFormat{MakeHResult(0x80040306), u"Audio format unsupported."};
inline constexpr KrellError kErrInvalidOperation{MakeHResult(0x80040307), u"Invalid operation."};
inline constexpr KrellError kErrInvalidArgument{MakeHResult(0x80040308), u"Invalid argument."};
inline constexpr KrellError kErrControlNotInstalled{MakeHResult(0x80040309), u"Control not installed."};
inline constexpr KrellError kErrFileOpenCancelled{MakeHResult(0x8004030E), u"File Open is cancelled"};

// Internal error numbers that operations below the interface hand back instead of an HRESULT.
inline constexpr int kErrorNumberNone = 0;
inline constexpr int kErrorNumberMemory = 2;
inline constexpr int kErrorNumberFileFormat = 4;
inline constexpr int kErrorNumberVideoFormat = 5;

// What ReportErrorNumber reports for an internal error number (S_OK and null message for 0); numbers outside
// the table give "Unexpected error.".
KrellError ErrorForNumber(int number);

// The base class of the component that knows the identity error objects carry. Reporting takes no lock; it
// runs on the failing member's thread under that member's hold of the component mutex.
class CKrellATLError {
  public:
    CKrellATLError(const CLSID& clsid, const IID& iid) : clsid_(clsid), iid_(iid) {}

    // Sets the calling thread's error object (description `message`) and returns `hr`. When the error object
    // cannot be made, `hr` is returned without one. A zero `hr` is returned as DISP_E_EXCEPTION.
    HRESULT ReportError(const char16_t* message, HRESULT hr) const;
    HRESULT ReportError(const KrellError& error) const { return ReportError(error.message, error.hr); }
    // Looks `number` up in the internal table: 0 returns S_OK and leaves the thread's error object alone,
    // every other number reports the table's code and message.
    HRESULT ReportErrorNumber(int number) const;

  private:
    CLSID clsid_;
    IID iid_;
};
