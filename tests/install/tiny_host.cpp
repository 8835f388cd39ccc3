// A tiny host built against the installed tree: creates the component, opens a file, reads a frame, seeks,
// reads again and closes. Prints what it saw; exits non-zero with the component's message on failure.
#include <component/ogm_file_interface.h>
#include <component/registration/ogm_file_module.h>
#include <media_library/media_library_module.h>
#include <media_objects/media_data.h>
#include <platform/bstr.h>
#include <platform/com_ptr.h>
#include <platform/com_runtime.h>
#include <platform/error_info.h>

#include <cstdio>

static int Fail(const char* what) {
    ComPtr<IErrorInfo> info;
    BStr message;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK)
        info->GetDescription(message.ReleaseAndGetAddressOf());
    std::fprintf(stderr, "%s failed: %s\n", what, message.Utf8().c_str());
    return 1;
}

static void PrintFrame(IUnknown* delivered) {
    ComPtr<IKrellUncompressedVideoFrame> frame = QueryAs<IKrellUncompressedVideoFrame>(delivered);
    LONG width = 0, height = 0;
    double time = 0.0;
    frame->get_Width(&width);
    frame->get_Height(&height);
    frame->get_TimeStamp(&time);
    std::printf("frame %dx%d at %.0f ms\n", width, height, time);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // The host links both modules and puts their classes into this process's class table.
    KrellMediaRegisterInProcess();
    KrellOGMFile3RegisterInProcess();
    {
        ComPtr<IOGMFile3> file;
        if (FAILED(CoCreateInstance(CLSID_OGMFile3, nullptr, CLSCTX_INPROC_SERVER, IOGMFile3::iid,
                                    file.ReleaseAndGetVoidAddressOf())))
            return Fail("CoCreateInstance");
        BStr name(argv[1]);
        if (FAILED(file->OpenFile(name.Get()))) return Fail("OpenFile");
        double duration = 0.0;
        file->get_videoDuration(&duration);
        std::printf("video %.0f ms\n", duration);

        ComPtr<IUnknown> frame;
        if (FAILED(file->ReadVideo(frame.ReleaseAndGetAddressOf())) || !frame) return Fail("ReadVideo");
        PrintFrame(frame.Get());
        if (FAILED(file->Seek(1000.0))) return Fail("Seek");
        if (FAILED(file->ReadVideo(frame.ReleaseAndGetAddressOf())) || !frame) return Fail("ReadVideo");
        PrintFrame(frame.Get());
        file->CloseFile();
    }
    KrellOGMFile3RevokeInProcess();
    KrellMediaRevokeInProcess();
    return 0;
}
