// The error table of the component: every failure a member of IOGMFile3 returns is one of these codes, and
// always goes with its fixed English message. The reading code below the component object reports through an
// ErrorReporter (delivery/error_reporter.h) with the same entries.
#pragma once

#include <array>
#include <cstdint>

#include "platform/com_types.h"

// One code of the component with the message that always goes with it.
struct KrellError {
    HRESULT hr;
    const char16_t* message;
};

// An entry of the table: the internal number that operations below the interface hand back instead of an
// HRESULT, its code (FACILITY_ITF, severity error) and its message.
struct NumberedKrellError {
    int number;
    std::uint32_t hr;
    const char16_t* message;
};

// What every failure without a code of its own reports.
inline constexpr KrellError kErrUnexpected{MakeHResult(0x80040300), u"Unexpected error."};

// The internal numbers the component shares with the other file components of its family; most of them are
// never produced here, but all keep their codes and messages. Every number not listed is "Unexpected error.".
inline constexpr std::array<NumberedKrellError, 29> kKrellErrorTable{{
    {1, 0x80040301, u"Busy error."},
    {2, 0x80040302, u"Memory error."},
    {3, 0x80040303, u"File access error."},
    {4, 0x80040304, u"File format error."},
    {5, 0x80040305, u"Video format unsupported."},
    {6, 0x80040306, u"Audio format unsupported."},
    {7, 0x80040307, u"Invalid operation."},
    {8, 0x80040308, u"Invalid argument."},
    {9, 0x80040309, u"Control not installed."},
    {10, 0x8004030A, u"Index out of range."},
    {11, 0x80040401, u"QuickTime container not correct."},
    {12, 0x80040402, u"QuickTime video description not correct."},
    {13, 0x80040403, u"QuickTime audio description not correct."},
    {14, 0x80040404, u"QuickTime audio codec not installed."},
    {15, 0x80040405, u"QuickTime video codec is not installed."},
    {16, 0x80040501, u"AVI container not correct."},
    {17, 0x80040502, u"ACM audio codec is not installed."},
    {18, 0x80040503, u"ACM video codec is not installed."},
    {19, 0x80040601, u"DVD content protected data."},
    {20, 0x80040701, u"Output Driver error."},
    {21, 0x80040702, u"Input Driver error."},
    {22, 0x80040703, u"Mixer Driver error."},
    {23, 0x80040704, u"Aspi Driver error."},
    {24, 0x80040705, u"The stream is closed or unavailable."},
    {32, 0x80040602, u"DVD region mismatch"},
    {33, 0x80040902, u"BluRay region mismatch"},
    {34, 0x80040901, u"BluRay content protected data."},
    {50, 0x8004030C, u"File Format Not Indetical"},
    {60, 0x8004030E, u"File Open is cancelled"},
}};

// Internal error numbers that operations below the interface hand back instead of an HRESULT.
inline constexpr int kErrorNumberNone = 0;
inline constexpr int kErrorNumberMemory = 2;
inline constexpr int kErrorNumberFileFormat = 4;
inline constexpr int kErrorNumberVideoFormat = 5;

// The code and message of an internal error number (S_OK and a null message for 0); numbers outside the table
// give "Unexpected error.".
constexpr KrellError ErrorForNumber(int number) {
    if (number == kErrorNumberNone) return KrellError{S_OK, nullptr};
    for (const NumberedKrellError& entry : kKrellErrorTable)
        if (entry.number == number) return KrellError{MakeHResult(entry.hr), entry.message};
    return kErrUnexpected;
}

// The codes the component's members return.
inline constexpr KrellError kErrMemory = ErrorForNumber(kErrorNumberMemory);
inline constexpr KrellError kErrFileAccess = ErrorForNumber(3);
inline constexpr KrellError kErrFileFormat = ErrorForNumber(kErrorNumberFileFormat);
inline constexpr KrellError kErrVideoFormat = ErrorForNumber(kErrorNumberVideoFormat);
inline constexpr KrellError kErrAudioFormat = ErrorForNumber(6);
inline constexpr KrellError kErrInvalidOperation = ErrorForNumber(7);
inline constexpr KrellError kErrInvalidArgument = ErrorForNumber(8);
inline constexpr KrellError kErrControlNotInstalled = ErrorForNumber(9);
inline constexpr KrellError kErrFileOpenCancelled = ErrorForNumber(60);
