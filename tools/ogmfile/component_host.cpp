#include "tools/ogmfile/component_host.h"

#include <cstdio>

#include "component/registration/ogm_file_module.h"
#include "media_library/media_library_module.h"
#include "platform/bstr.h"
#include "platform/error_info.h"
#include "platform/registry.h"
#include "tools/ogmfile/tool_error.h"

namespace {

std::string HexCode(HRESULT hr) {
    char text[16];
    // The cast prints failure codes, which are negative as HRESULT, as eight hex digits: E_FAIL
    // gives "0x80004005".
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// The component's description is its fixed message, followed by the system's reason in parentheses when
// there is one: "File access error. (No space left on device)". Messages say the reason first, as the
// file system's reasons go everywhere else in the tool: "No space left on device (File access error.)".
std::string ReasonFirst(const std::string& description) {
    const std::size_t open = description.find(". (");
    if (open == std::string::npos || description.back() != ')') return description;
    const std::string fixed = description.substr(0, open + 1);
    const std::string reason = description.substr(open + 3, description.size() - open - 4);
    return reason + " (" + fixed + ")";
}

}  // namespace

std::string ErrorMessage(HRESULT hr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
        BStr description;
        if (SUCCEEDED(info->GetDescription(description.ReleaseAndGetAddressOf())) && description.Length() > 0)
            return ReasonFirst(description.Utf8());
    }
    switch (hr) {
        case REGDB_E_CLASSNOTREG:
            return "class not registered (" + HexCode(hr) + ")";
        case CO_E_CLASSSTRING:
            return "unknown ProgID (" + HexCode(hr) + ")";
        case CO_E_DLLNOTFOUND:
            return "the registered module file is missing (" + HexCode(hr) + ")";
        case CO_E_ERRORINDLL:
            return "the registered module cannot be loaded (" + HexCode(hr) + ")";
        case REGDB_E_READREGDB: {
            std::string problem;
            if (Registry::ReadForLookup(&problem)) problem = "the registry cannot be read";
            return problem + " (" + HexCode(hr) + ")";
        }
        case E_OUTOFMEMORY:
            return "out of memory (" + HexCode(hr) + ")";
        default:
            return "error " + HexCode(hr);
    }
}

void Check(HRESULT hr, const std::string& context) {
    if (FAILED(hr)) throw ToolError(context + ": " + ErrorMessage(hr));
}

ComponentHost::ComponentHost(bool useRegistry) : inProcess_(!useRegistry) {
    if (!inProcess_) return;
    Check(KrellMediaRegisterInProcess(), "cannot register the media library");
    Check(KrellOGMFile3RegisterInProcess(), "cannot register the component");
}

ComponentHost::~ComponentHost() {
    if (!inProcess_) return;
    // Revoked in the reverse of the order the constructor registered them, so the media library's
    // classes outlast the component's.
    KrellOGMFile3RevokeInProcess();
    KrellMediaRevokeInProcess();
}

ComPtr<IOGMFile3> ComponentHost::CreateComponent() const {
    const std::u16string progId = Utf16FromUtf8(kOGMFile3ProgId);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    // The linked module registers its class in process but writes no ProgID anywhere: the ProgID names the
    // class the interface header gives.
    if (FAILED(hr) && inProcess_) {
        clsid = CLSID_OGMFile3;
        hr = S_OK;
    }
    // Only registry mode can still have a failure at this point, which is why the message points
    // to `ogmfile register`.
    if (FAILED(hr))
        throw ToolError(std::string("cannot find ") + kOGMFile3ProgId + ": " + ErrorMessage(hr) +
                        "; `ogmfile register` enters it in the registry");
    ComPtr<IOGMFile3> component;
    CheckCreation(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IOGMFile3::iid,
                                   component.ReleaseAndGetVoidAddressOf()),
                  kOGMFile3ProgId);
    return component;
}

void ComponentHost::CheckCreation(HRESULT hr, const char* what) {
    if (FAILED(hr)) throw ToolError(std::string("cannot create ") + what + ": " + ErrorMessage(hr));
}
