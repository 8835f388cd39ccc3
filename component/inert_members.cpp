// The members that are accepted and change nothing, or answer with a constant: the data (text) track is never
// delivered or written as units of its own, there is one main video stream, no additional parameter is
// known and no extra data is kept.
#include "component/ogm_file.h"

// No parameter name is recognised.
HRESULT COGMFile3::SetAdditionalParam(BSTR, VARIANT) {
    Guard guard(componentMutex);
    return S_OK;
}

HRESULT COGMFile3::GetAdditionalParam(BSTR, VARIANT* value) {
    if (!value) return E_POINTER;
    Guard guard(componentMutex);
    return S_OK;
}

// Text reaches the host only drawn into the video frames.
HRESULT COGMFile3::ReadData(IUnknown** data) {
    if (!data) return E_POINTER;
    Guard guard(componentMutex);
    *data = nullptr;
    return S_OK;
}

HRESULT COGMFile3::WriteData(IUnknown*) {
    Guard guard(componentMutex);
    return S_OK;
}

HRESULT COGMFile3::SkipData(double) {
    Guard guard(componentMutex);
    return S_OK;
}

HRESULT COGMFile3::get_CompressedData(VARIANT_BOOL* compressed) {
    if (!compressed) return E_POINTER;
    Guard guard(componentMutex);
    *compressed = VARIANT_FALSE;
    return S_OK;
}

HRESULT COGMFile3::put_CompressedData(VARIANT_BOOL) {
    Guard guard(componentMutex);
    return S_OK;
}

HRESULT COGMFile3::get_dataFormat(IUnknown** format) {
    Guard guard(componentMutex);
    if (!format) return ReportError(kErrInvalidArgument);
    *format = nullptr;
    return S_OK;
}

HRESULT COGMFile3::put_dataFormat(IUnknown*) {
    Guard guard(componentMutex);
    return S_OK;
}

HRESULT COGMFile3::get_dataCurrentTime(double* time) {
    if (!time) return E_POINTER;
    Guard guard(componentMutex);
    *time = 0.0;
    return S_OK;
}

HRESULT COGMFile3::get_dataDuration(double* duration) {
    if (!duration) return E_POINTER;
    Guard guard(componentMutex);
    *duration = 0.0;
    return S_OK;
}

HRESULT COGMFile3::put_dataTracksCount(LONG) {
    Guard guard(componentMutex);
    return S_OK;
}

// There is one main video stream.
HRESULT COGMFile3::get_videoTrackNumber(LONG* number) {
    if (!number) return E_POINTER;
    Guard guard(componentMutex);
    *number = 0;
    return S_OK;
}

HRESULT COGMFile3::put_videoTrackNumber(LONG) {
    Guard guard(componentMutex);
    return S_OK;
}

// The ExtraData accessors never wait for the mutex: they touch no state.
HRESULT COGMFile3::get_ExtraData(IUnknown** data) {
    if (!data) return E_POINTER;
    *data = nullptr;
    return S_OK;
}

HRESULT COGMFile3::put_ExtraData(IUnknown*) {
    return S_OK;
}

HRESULT COGMFile3::get_ExtraDataEnabled(VARIANT_BOOL* enabled) {
    if (!enabled) return E_POINTER;
    *enabled = VARIANT_FALSE;
    return S_OK;
}

HRESULT COGMFile3::put_ExtraDataEnabled(VARIANT_BOOL) {
    return S_OK;
}
