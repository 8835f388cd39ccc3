// Error objects and the per-thread slot that holds the last one.
#include "platform/error_info.h"

#include <string>

#include "platform/bstr.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace {

// One object with a writing and a reading side over the same fields: a creator fills it through
// ICreateErrorInfo, then queries IErrorInfo to hand it to SetErrorInfo. The fields have no lock,
// so filling should be finished before the object is shared.
class ErrorObject final : public ComObject<IErrorInfo, ICreateErrorInfo> {
  public:
    HRESULT GetGUID(GUID* guid) override {
        if (!guid) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    // Each successful read of a non-empty text allocates a new string, which the caller frees with
    // SysFreeString.
    HRESULT GetSource(BSTR* source) override { return Give(source_, source); }
    HRESULT GetDescription(BSTR* description) override { return Give(description_, description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return Give(helpFile_, helpFile); }
    HRESULT GetHelpContext(DWORD* helpContext) override {
        if (!helpContext) return E_INVALIDARG;
        *helpContext = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR source) override { return Keep(source, &source_); }
    HRESULT SetDescription(LPOLESTR description) override { return Keep(description, &description_); }
    HRESULT SetHelpFile(LPOLESTR helpFile) override { return Keep(helpFile, &helpFile_); }
    HRESULT SetHelpContext(DWORD helpContext) override {
        helpContext_ = helpContext;
        return S_OK;
    }

  private:
    // A field never set reads as a null string, as an empty one does.
    static HRESULT Give(const std::u16string& text, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // A null string with S_OK therefore means "no text"; only a failed allocation below turns
        // null into E_OUTOFMEMORY.
        if (text.empty()) return S_OK;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Keep(LPCOLESTR text, std::u16string* field) {
        // Copies up to the terminator, so the caller keeps its buffer. Null clears a text set
        // earlier.
        field->assign(text ? text : u"");
        return S_OK;
    }

    GUID guid_ = GUID_NULL;
    std::u16string source_;
    std::u16string description_;
    std::u16string helpFile_;
    DWORD helpContext_ = 0;
};

// Each thread gets its own slot, so no lock is needed and an error set on one thread is not seen
// on another. The reference returned lets the callers replace or empty the slot in place.
ComPtr<IErrorInfo>& ThreadSlot() {
    thread_local ComPtr<IErrorInfo> slot;
    return slot;
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    return CreateComObject<ErrorObject>(ICreateErrorInfo::iid, reinterpret_cast<void**>(info));
}

// A null `info` clears the thread's error. A nonzero `reserved` is refused before the slot is
// touched.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    if (reserved != 0) return E_INVALIDARG;
    // The old object is released after the slot holds the new one, in case its release reports an error too.
    ComPtr<IErrorInfo> previous = std::move(ThreadSlot());
    ThreadSlot() = ComPtr<IErrorInfo>(info);
    return S_OK;
}

// Reading takes the error away: Detach passes the slot's reference to the caller and leaves the
// slot empty, so a second call in a row gives S_FALSE and null. A refused call leaves the stored
// error in place.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    *info = ThreadSlot().Detach();
    return *info ? S_OK : S_FALSE;
}
