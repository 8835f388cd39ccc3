// Frames and audio buffers: plane layout per colour code, buffer sizes, data size bounds, time flags,
// duplicates and the interfaces each class answers.
#include <cstring>
#include <limits>
#include <vector>

#include "media_library/media_library_module.h"
#include "media_objects/class_ids.h"
#include "media_objects/codecs.h"
#include "media_objects/color_space.h"
#include "tests/media_library/data_objects/media_test_support.h"

namespace {

ComPtr<IKrellUncompressedVideoFrame> NewFrame() {
    return CreateMedia<IKrellUncompressedVideoFrame>(CLSID_KrellUncompressedVideoFrame);
}

// One picture and the layout expected of it; just the first `planes` entries of stride and offset
// are compared. For the 5x3 YUV 4:2:0 picture the luma plane takes 5 * 3 = 15 bytes and each
// chroma plane 3 * 2 = 6, so the planes start at 0, 15 and 21 and the total is 27. RGB rows are
// padded to a multiple of 4: three 16-bit pixels are 6 bytes, padded to 8, and two rows make 16.
struct LayoutCase {
    ULONG color;
    LONG width;
    LONG height;  // as given to put_Height
    int planes;
    LONG stride[3];
    LONG offset[3];
    LONG size;
};

// Offsets and strides as an I420 picture or a DIB has them.
const LayoutCase kLayouts[] = {
    {kColorYuv420, 320, 240, 3, {320, 160, 160}, {0, 76800, 96000}, 115200},
    {kColorYuv420, 5, 3, 3, {5, 3, 3}, {0, 15, 21}, 27},  // odd sizes round the chroma planes up
    {kColorYuv420 | kColorBottomUp, 4, 2, 3, {4, 2, 2}, {0, 8, 10}, 12},
    {kColorYuv420, 1, 1, 3, {1, 1, 1}, {0, 1, 2}, 3},
    {kColorRgb32, 3, 2, 1, {12}, {0}, 24},
    {kColorRgb32 | kColorBottomUp, 3, 2, 1, {12}, {0}, 24},
    {kColorRgb24, 5, 3, 1, {16}, {0}, 48},  // 15-byte rows padded to 16
    {kColorRgb24 | kColorBottomUp, 5, 3, 1, {16}, {0}, 48},
    {kColorRgb24, 4, 1, 1, {12}, {0}, 12},
    {kColorRgb24, 320, -240, 1, {960}, {0}, 230400},  // a top-down picture header's negative height
    {kColorRgb16, 3, 2, 1, {8}, {0}, 16},
    {kColorRgb16 | kColorBottomUp, 1, 1, 1, {4}, {0}, 4},
    {kColorRgb16, 0, 7, 1, {0}, {0}, 0},
};

TEST(UncompressedVideoFrame, LaysOutPlanesPerColourCode) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << "colour 0x" << c.color << std::dec << " " << c.width << "x" << c.height);
        // A new frame for each case, so no property or buffer carries over from the previous one.
        ComPtr<IKrellUncompressedVideoFrame> frame = NewFrame();
        ASSERT_EQ(frame->put_ColorSpace(c.color), S_OK);
        ASSERT_EQ(frame->put_Width(c.width), S_OK);
        ASSERT_EQ(frame->put_Height(c.height), S_OK);
        ASSERT_EQ(frame->SetDefaultProperties(), S_OK);
        // Passing -1 lets the frame work out the size from its colour code, width and height.
        ASSERT_EQ(frame->AllocateBuffer(-1), S_OK);

        LONG height = 0, bufferSize = -1, dataSize = -1;
        BYTE* buffer = nullptr;
        frame->get_Height(&height);
        // A negative height is read back as its absolute value: -240 becomes 240.
        EXPECT_EQ(height, c.height < 0 ? -c.height : c.height);
        frame->get_BufferSize(&bufferSize);
        frame->get_DataSize(&dataSize);
        frame->get_Buffer(&buffer);
        // Allocating also sets the data size to the whole buffer, so both sizes must match the
        // table. The picture of width 0 passes here with size 0.
        EXPECT_EQ(bufferSize, c.size);
        EXPECT_EQ(dataSize, c.size);
        for (int i = 0; i < c.planes; ++i) {
            LONG stride = -1;
            BYTE* plane = nullptr;
            EXPECT_EQ(frame->get_Stride(i, &stride), S_OK);
            EXPECT_EQ(stride, c.stride[i]) << "plane " << i;
            EXPECT_EQ(frame->get_Plane(i, &plane), S_OK);
            // Offsets are measured from the start of the buffer. Bottom-up pictures expect offset
            // 0 and a positive stride too, so the flag does not move the plane pointer to the last
            // row.
            EXPECT_EQ(plane - buffer, c.offset[i]) << "plane " << i;
        }
        LONG stride = 0;
        BYTE* plane = nullptr;
        // The first index past the last plane is refused, 3 for YUV 4:2:0 and 1 for RGB, and so is
        // -1. The refused get_Plane must also leave the pointer null.
        EXPECT_EQ(frame->get_Stride(c.planes, &stride), E_INVALIDARG);
        EXPECT_EQ(frame->get_Plane(c.planes, &plane), E_INVALIDARG);
        EXPECT_EQ(frame->get_Stride(-1, &stride), E_INVALIDARG);
        EXPECT_EQ(frame->get_Plane(-1, &plane), E_INVALIDARG);
        EXPECT_EQ(plane, nullptr);
    }
}

TEST(UncompressedVideoFrame, DefaultsToA320x240Yuv420Picture) {
    ComPtr<IKrellUncompressedVideoFrame> frame = NewFrame();
    LONG width = 0, height = 0, size = 0;
    ULONG color = 0;
    frame->get_Width(&width);
    frame->get_Height(&height);
    frame->get_ColorSpace(&color);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(color, kColorYuv420);
    // The size follows from the properties even without SetDefaultProperties.
    ASSERT_EQ(frame->AllocateBuffer(-1), S_OK);
    frame->get_BufferSize(&size);
    // 76800 luma bytes plus two chroma planes of 160 * 120 = 19200 make 115200.
    EXPECT_EQ(size, 320 * 240 * 3 / 2);

    // The blank picture a reader fills in: 24-bit RGB at the default size.
    ComPtr<IKrellUncompressedVideoFrame> blank = NewFrame();
    // Width and height are left alone, so the 320x240 default must hold for another colour code
    // too.
    blank->put_ColorSpace(kColorRgb24);
    blank->put_Reserved(0);
    ASSERT_EQ(blank->SetDefaultProperties(), S_OK);
    ASSERT_EQ(blank->AllocateBuffer(-1), S_OK);
    blank->get_BufferSize(&size);
    // A row is 960 bytes, already a multiple of 4, so there is no padding to count.
    EXPECT_EQ(size, 320 * 3 * 240);
}

// A picture whose size cannot be computed or does not fit a LONG must be refused instead of
// wrapping round to a small buffer. For example, 40000 * 4 * 40000 is 6.4 billion bytes, while a
// LONG ends at 2147483647; 60000x60000 in YUV 4:2:0 needs 5.4 billion.
TEST(UncompressedVideoFrame, RefusesPicturesItCannotLayOut) {
    struct Case {
        ULONG color;
        LONG width;
        LONG height;
    };
    const Case cases[] = {
        {0x1, 16, 16},                        // not a colour code
        {kColorRgb32 | kColorRgb24, 16, 16},  // two codes at once
        {kColorRgb32, 40000, 40000},          // more bytes than a buffer size can count
        {kColorYuv420, 60000, 60000},
        // The largest sizes: a row of RGB32 alone is past a LONG, and row times height past 64 bits.
        {kColorRgb32, std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::max()},
        {kColorRgb24, std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::max()},
        {kColorYuv420, std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::max()},
    };
    for (const Case& c : cases) {
        ComPtr<IKrellUncompressedVideoFrame> frame = NewFrame();
        // The setters' results are not checked here, because a colour code or size is judged as a
        // whole picture: the refusal is expected from SetDefaultProperties, AllocateBuffer and
        // get_Stride.
        frame->put_ColorSpace(c.color);
        frame->put_Width(c.width);
        frame->put_Height(c.height);
        EXPECT_EQ(frame->SetDefaultProperties(), E_INVALIDARG);
        EXPECT_EQ(frame->AllocateBuffer(-1), E_INVALIDARG);
        LONG stride = 0, size = -1;
        EXPECT_EQ(frame->get_Stride(0, &stride), E_INVALIDARG);
        // The refused allocation must leave the frame without a buffer.
        frame->get_BufferSize(&size);
        EXPECT_EQ(size, 0);
    }
    ComPtr<IKrellUncompressedVideoFrame> frame = NewFrame();
    // Unlike a height, a width has no meaning when negative. The smallest LONG is refused as a
    // height because its absolute value, 2147483648, does not fit a LONG.
    EXPECT_EQ(frame->put_Width(-1), E_INVALIDARG);
    EXPECT_EQ(frame->put_Height(std::numeric_limits<LONG>::min()), E_INVALIDARG);
}

// get_Plane compares the buffer with the properties as they are at the time of the call. A plane
// index that is valid but has no room behind it gives E_UNEXPECTED, as opposed to E_INVALIDARG for
// an index the layout does not have.
TEST(UncompressedVideoFrame, GivesNoPlaneOutsideItsBuffer) {
    ComPtr<IKrellUncompressedVideoFrame> frame = NewFrame();
    BYTE* plane = nullptr;
    // No buffer yet.
    EXPECT_EQ(frame->get_Plane(0, &plane), E_UNEXPECTED);
    ASSERT_EQ(frame->AllocateBuffer(-1), S_OK);
    // The last plane starts at 96000 and is 19200 bytes long, so it ends exactly at the buffer's
    // 115200 bytes.
    EXPECT_EQ(frame->get_Plane(2, &plane), S_OK);
    // A larger picture described after the buffer was made does not fit it.
    frame->put_Width(640);
    // At 640x240 the luma plane alone needs 153600 bytes, more than the 115200 allocated, so even
    // plane 0 is refused and the pointer is cleared.
    EXPECT_EQ(frame->get_Plane(0, &plane), E_UNEXPECTED);
    EXPECT_EQ(plane, nullptr);
    // Allocating again after the change brings buffer and properties back in step; a caller that
    // alters the picture has to do this before asking for planes.
    ASSERT_EQ(frame->AllocateBuffer(-1), S_OK);
    EXPECT_EQ(frame->get_Plane(2, &plane), S_OK);
    // An explicit buffer of too few bytes.
    ASSERT_EQ(frame->AllocateBuffer(100), S_OK);
    // An explicit size is accepted without being compared with the picture. The mismatch shows up
    // here, where the plane is asked for.
    EXPECT_EQ(frame->get_Plane(0, &plane), E_UNEXPECTED);
}

// Every frame and audio buffer class, for the behaviour they share.
struct DataClass {
    const char* name;
    CLSID clsid;
};
// The shared tests create these through IKrellMediaData, which all four classes answer; the names
// label failures.
const DataClass kDataClasses[] = {
    {"UncompressedVideoFrame", CLSID_KrellUncompressedVideoFrame},
    {"CompressedVideoFrame", CLSID_KrellCompressedVideoFrame},
    {"AudioData", CLSID_KrellAudioData},
    {"CompressedAudioData", CLSID_KrellCompressedAudioData},
};

TEST(MediaData, AllocatesZeroedBuffersAndBoundsTheDataSize) {
    for (const DataClass& c : kDataClasses) {
        SCOPED_TRACE(c.name);
        ComPtr<IKrellMediaData> data = CreateMedia<IKrellMediaData>(c.clsid);
        LONG size = -1;
        // A non-null start value shows that get_Buffer really writes null when there is no buffer.
        BYTE* buffer = reinterpret_cast<BYTE*>(1);
        data->get_Buffer(&buffer);
        EXPECT_EQ(buffer, nullptr);
        // Without a buffer the upper bound is 0, so a data size of 1 is already too large.
        EXPECT_EQ(data->put_DataSize(1), E_INVALIDARG);

        ASSERT_EQ(data->AllocateBuffer(64), S_OK);
        data->get_Buffer(&buffer);
        // The first buffer is filled with a pattern so that a second allocation which reused the
        // memory without clearing it would be noticed.
        std::memset(buffer, 0xAB, 64);
        ASSERT_EQ(data->AllocateBuffer(40), S_OK);
        data->get_Buffer(&buffer);
        EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 40), std::vector<BYTE>(40, 0));
        data->get_DataSize(&size);
        // A new buffer counts as full: the data size starts at the buffer size, and a caller that
        // writes less has to lower it.
        EXPECT_EQ(size, 40);

        // Both ends of the range, 0 and the buffer size, are allowed. One past either end is
        // refused, and the last accepted value, 0, stays in force.
        EXPECT_EQ(data->put_DataSize(40), S_OK);
        EXPECT_EQ(data->put_DataSize(0), S_OK);
        EXPECT_EQ(data->put_DataSize(41), E_INVALIDARG);
        EXPECT_EQ(data->put_DataSize(-1), E_INVALIDARG);
        data->get_DataSize(&size);
        EXPECT_EQ(size, 0);

        // A refused allocation must keep the present buffer, so the size is still 40 afterwards.
        EXPECT_EQ(data->AllocateBuffer(-2), E_INVALIDARG);
        data->get_BufferSize(&size);
        EXPECT_EQ(size, 40);
        // Zero is a valid size and replaces the 40-byte buffer, unlike the negative size above.
        ASSERT_EQ(data->AllocateBuffer(0), S_OK);
        data->get_BufferSize(&size);
        EXPECT_EQ(size, 0);
    }
    // Only a frame knows what -1 means.
    for (const CLSID& clsid :
         {CLSID_KrellCompressedVideoFrame, CLSID_KrellAudioData, CLSID_KrellCompressedAudioData})
        EXPECT_EQ(CreateMedia<IKrellMediaData>(clsid)->AllocateBuffer(-1), E_INVALIDARG);
}

TEST(MediaData, TimeStampAndDurationBecomeValidWhenSet) {
    for (const DataClass& c : kDataClasses) {
        SCOPED_TRACE(c.name);
        ComPtr<IKrellMediaData> data = CreateMedia<IKrellMediaData>(c.clsid);
        // The flags start out true so that a getter which wrote nothing would fail the checks for
        // false below.
        VARIANT_BOOL timeValid = VARIANT_TRUE, durationValid = VARIANT_TRUE, discontinuity = VARIANT_TRUE;
        data->get_TimeStampValid(&timeValid);
        data->get_DurationValid(&durationValid);
        data->get_IsDiscontinuity(&discontinuity);
        EXPECT_EQ(timeValid, VARIANT_FALSE);
        EXPECT_EQ(durationValid, VARIANT_FALSE);
        EXPECT_EQ(discontinuity, VARIANT_FALSE);

        // The two validity flags are independent: giving a time stamp must not make the duration
        // valid.
        ASSERT_EQ(data->put_TimeStamp(1234.5), S_OK);
        data->get_TimeStampValid(&timeValid);
        data->get_DurationValid(&durationValid);
        EXPECT_EQ(timeValid, VARIANT_TRUE);
        EXPECT_EQ(durationValid, VARIANT_FALSE);

        ASSERT_EQ(data->put_Duration(0.0), S_OK);  // a zero duration is still a given one
        data->get_DurationValid(&durationValid);
        EXPECT_EQ(durationValid, VARIANT_TRUE);
        double time = 0, duration = -1;
        data->get_TimeStamp(&time);
        data->get_Duration(&duration);
        EXPECT_EQ(time, 1234.5);
        EXPECT_EQ(duration, 0.0);

        data->put_IsDiscontinuity(1);  // any non-zero value is true
        data->get_IsDiscontinuity(&discontinuity);
        // VARIANT_TRUE is -1, so a property that stored the 1 unchanged would fail this
        // comparison.
        EXPECT_EQ(discontinuity, VARIANT_TRUE);
    }
}

// Gives an object recognisable contents for the duplicate test. The bytes run from 1 to 32, so
// none is zero and a copied buffer cannot be confused with a cleared one. The data size of 30
// differs from the buffer size of 32, so mixing the two up shows. A failed ASSERT leaves this
// helper but not the calling test.
void FillSample(IKrellMediaData* data) {
    ASSERT_EQ(data->AllocateBuffer(32), S_OK);
    BYTE* buffer = nullptr;
    data->get_Buffer(&buffer);
    for (int i = 0; i < 32; ++i) buffer[i] = static_cast<BYTE>(i + 1);
    data->put_DataSize(30);
    data->put_TimeStamp(40.0);
    data->put_Duration(20.0);
    data->put_IsDiscontinuity(VARIANT_TRUE);
}

TEST(MediaData, DuplicatesAreIndependentCopiesOfTheSameClass) {
    // What a duplicate must hold for each mode, given a source with 32 bytes of buffer and 30 of
    // data. The full mode copies the bytes, the layout mode gives a zeroed buffer with the same
    // sizes, and the properties mode gives no buffer at all.
    struct Mode {
        LONG mode;
        LONG bufferSize;
        LONG dataSize;
        bool bytesCopied;
    };
    const Mode modes[] = {
        {kDuplicateAll, 32, 30, true},
        {kDuplicateLayout, 32, 30, false},
        {kDuplicateProperties, 0, 0, false},
    };
    // The same pattern as FillSample writes; the two have to be changed together.
    std::vector<BYTE> original(32);
    for (int i = 0; i < 32; ++i) original[i] = static_cast<BYTE>(i + 1);

    for (const DataClass& c : kDataClasses) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(::testing::Message() << c.name << " mode " << m.mode);
            ComPtr<IKrellMediaData> data = CreateMedia<IKrellMediaData>(c.clsid);
            FillSample(data.Get());
            ComPtr<IKrellMediaData> copy;
            ASSERT_EQ(data->CreateDuplicate(m.mode, copy.ReleaseAndGetAddressOf()), S_OK);
            ASSERT_TRUE(copy);
            EXPECT_NE(copy.Get(), data.Get());

            // Change everything on the original; the copy keeps what it was given.
            BYTE* buffer = nullptr;
            data->get_Buffer(&buffer);
            std::memset(buffer, 0xEE, 32);
            data->put_TimeStamp(99.0);
            data->put_Duration(1.0);
            data->put_IsDiscontinuity(VARIANT_FALSE);
            // Replacing the original's buffer last would also expose a copy that still pointed
            // into the old one.
            data->AllocateBuffer(8);

            LONG bufferSize = -1, dataSize = -1;
            copy->get_BufferSize(&bufferSize);
            copy->get_DataSize(&dataSize);
            EXPECT_EQ(bufferSize, m.bufferSize);
            EXPECT_EQ(dataSize, m.dataSize);
            BYTE* copied = nullptr;
            copy->get_Buffer(&copied);
            if (m.bufferSize > 0) {
                ASSERT_NE(copied, nullptr);
                std::vector<BYTE> bytes(copied, copied + m.bufferSize);
                // All 32 bytes are compared, including the two beyond the data size of 30, so a
                // full duplicate must copy the entire buffer and not just its valid part.
                EXPECT_EQ(bytes, m.bytesCopied ? original : std::vector<BYTE>(32, 0));
            } else {
                EXPECT_EQ(copied, nullptr);
            }
            double time = 0, duration = 0;
            VARIANT_BOOL timeValid = 0, durationValid = 0, discontinuity = 0;
            copy->get_TimeStamp(&time);
            copy->get_Duration(&duration);
            copy->get_TimeStampValid(&timeValid);
            copy->get_DurationValid(&durationValid);
            copy->get_IsDiscontinuity(&discontinuity);
            // Times, their validity and the discontinuity flag are expected in all three modes,
            // even when no buffer was carried over.
            EXPECT_EQ(time, 40.0);
            EXPECT_EQ(duration, 20.0);
            EXPECT_EQ(timeValid, VARIANT_TRUE);
            EXPECT_EQ(durationValid, VARIANT_TRUE);
            EXPECT_EQ(discontinuity, VARIANT_TRUE);

            // Same class: the copy answers exactly the interfaces the original does.
            for (const IID& iid : {IKrellUncompressedVideoFrame::iid, IKrellCompressedVideoFrame::iid,
                                   IKrellAudioData::iid, IKrellCompressedAudioData::iid}) {
                ComPtr<IUnknown> a, b;
                HRESULT fromOriginal = data->QueryInterface(iid, a.ReleaseAndGetVoidAddressOf());
                HRESULT fromCopy = copy->QueryInterface(iid, b.ReleaseAndGetVoidAddressOf());
                // Which interfaces are answered differs from class to class, so the two results
                // are compared with each other and not with a fixed code.
                EXPECT_EQ(fromOriginal, fromCopy);
            }
        }
        ComPtr<IKrellMediaData> data = CreateMedia<IKrellMediaData>(c.clsid);
        ComPtr<IKrellMediaData> copy;
        // A mode outside the three in the table is refused and no object is handed out; a null
        // result pointer gives E_POINTER.
        EXPECT_EQ(data->CreateDuplicate(3, copy.ReleaseAndGetAddressOf()), E_INVALIDARG);
        EXPECT_EQ(data->CreateDuplicate(-1, copy.ReleaseAndGetAddressOf()), E_INVALIDARG);
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(data->CreateDuplicate(kDuplicateAll, nullptr), E_POINTER);
    }
}

TEST(UncompressedVideoFrame, DuplicateCarriesThePictureProperties) {
    ComPtr<IKrellUncompressedVideoFrame> frame = NewFrame();
    frame->put_ColorSpace(kColorRgb24 | kColorBottomUp);
    frame->put_Width(7);
    frame->put_Height(5);
    frame->put_AspectRatioX(16);
    frame->put_AspectRatioY(9);
    frame->put_Reserved(4);
    ASSERT_EQ(frame->AllocateBuffer(-1), S_OK);

    ComPtr<IKrellMediaData> duplicate;
    ASSERT_EQ(frame->CreateDuplicate(kDuplicateLayout, duplicate.ReleaseAndGetAddressOf()), S_OK);
    // These changes come after the duplicate was made, so a copy that shared the picture
    // description with the original would show the new values below.
    frame->put_ColorSpace(kColorYuv420);
    frame->put_Width(1);
    frame->put_AspectRatioX(1);
    frame->put_Reserved(0);

    // CreateDuplicate returns the general interface; the picture properties are reached by
    // querying the copy for the frame interface.
    ComPtr<IKrellUncompressedVideoFrame> copy = duplicate.As<IKrellUncompressedVideoFrame>();
    ASSERT_TRUE(copy);
    ULONG color = 0;
    LONG width = 0, height = 0, x = 0, y = 0, reserved = 0, stride = 0;
    copy->get_ColorSpace(&color);
    copy->get_Width(&width);
    copy->get_Height(&height);
    copy->get_AspectRatioX(&x);
    copy->get_AspectRatioY(&y);
    copy->get_Reserved(&reserved);
    EXPECT_EQ(color, kColorRgb24 | kColorBottomUp);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 9);
    EXPECT_EQ(reserved, 4);
    EXPECT_EQ(copy->get_Stride(0, &stride), S_OK);
    // Seven pixels of 3 bytes make 21, padded to 24. The stride follows from the copy's own
    // properties, not from the original's new width of 1.
    EXPECT_EQ(stride, 24);
    BYTE* plane = nullptr;
    // A layout duplicate has its own buffer of 24 * 5 = 120 bytes, so the plane is available
    // although no picture bytes were copied.
    EXPECT_EQ(copy->get_Plane(0, &plane), S_OK);
    EXPECT_NE(plane, nullptr);
}

TEST(CompressedVideoFrame, KeepsItsKeyFlagAcrossDuplicates) {
    ComPtr<IKrellCompressedVideoFrame> frame =
        CreateMedia<IKrellCompressedVideoFrame>(CLSID_KrellCompressedVideoFrame);
    VARIANT_BOOL key = VARIANT_TRUE;
    frame->get_IsKeyFrame(&key);
    EXPECT_EQ(key, VARIANT_FALSE);
    // As with the discontinuity flag, a plain 1 has to read back as VARIANT_TRUE.
    frame->put_IsKeyFrame(1);
    frame->get_IsKeyFrame(&key);
    EXPECT_EQ(key, VARIANT_TRUE);

    ComPtr<IKrellMediaData> duplicate;
    // The mode that copies no buffer is used on purpose: the key flag is a property and must
    // survive without the data.
    ASSERT_EQ(frame->CreateDuplicate(kDuplicateProperties, duplicate.ReleaseAndGetAddressOf()), S_OK);
    frame->put_IsKeyFrame(VARIANT_FALSE);
    ComPtr<IKrellCompressedVideoFrame> copy = duplicate.As<IKrellCompressedVideoFrame>();
    ASSERT_TRUE(copy);
    copy->get_IsKeyFrame(&key);
    EXPECT_EQ(key, VARIANT_TRUE);
}

// COM requires that IUnknown, asked for through any interface of an object, gives the same
// pointer, because callers compare that pointer to tell objects apart. The table also fixes which
// interfaces a class must not answer; compressed audio answers the plain audio interface, but
// plain audio does not answer the compressed one.
TEST(MediaData, ClassesAnswerTheirInterfacesWithOneIdentity) {
    struct Case {
        CLSID clsid;
        std::vector<IID> answers;
        std::vector<IID> refuses;
    };
    const Case cases[] = {
        {CLSID_KrellUncompressedVideoFrame,
         {IKrellMediaData::iid, IKrellUncompressedVideoFrame::iid},
         {IKrellCompressedVideoFrame::iid, IKrellAudioData::iid, IKrellMediaFormat::iid}},
        {CLSID_KrellCompressedVideoFrame,
         {IKrellMediaData::iid, IKrellCompressedVideoFrame::iid},
         {IKrellUncompressedVideoFrame::iid, IKrellCompressedAudioData::iid}},
        {CLSID_KrellAudioData,
         {IKrellMediaData::iid, IKrellAudioData::iid},
         {IKrellCompressedAudioData::iid, IKrellUncompressedVideoFrame::iid}},
        {CLSID_KrellCompressedAudioData,
         {IKrellMediaData::iid, IKrellCompressedAudioData::iid, IKrellAudioData::iid},
         {IKrellCompressedVideoFrame::iid, IKrellMediaFormat::iid}},
        {CLSID_KrellVideoTransformFilter, {IKrellVideoTransformFilter::iid}, {IKrellMediaData::iid}},
    };
    for (const Case& c : cases) {
        // Asking for IUnknown at creation gives the identity pointer that the later queries are
        // compared with.
        ComPtr<IUnknown> object = CreateMedia<IUnknown>(c.clsid);
        ASSERT_TRUE(object);
        for (const IID& iid : c.answers) {
            ComPtr<IUnknown> reached, identity;
            ASSERT_EQ(object->QueryInterface(iid, reached.ReleaseAndGetVoidAddressOf()), S_OK);
            ASSERT_EQ(reached->QueryInterface(IID_IUnknown, identity.ReleaseAndGetVoidAddressOf()), S_OK);
            EXPECT_EQ(identity.Get(), object.Get());
        }
        for (const IID& iid : c.refuses) {
            // A failed QueryInterface has to clear the result, which the non-null start value
            // makes visible.
            void* reached = reinterpret_cast<void*>(1);
            EXPECT_EQ(object->QueryInterface(iid, &reached), E_NOINTERFACE);
            EXPECT_EQ(reached, nullptr);
        }
    }
}

// Both interfaces must lead to one object with one state: a buffer allocated through the first is
// seen through the second, and a time stamp set through the second is read through the first.
TEST(CompressedAudioData, WorksThroughBothOfItsAudioInterfaces) {
    ComPtr<IKrellCompressedAudioData> compressed =
        CreateMedia<IKrellCompressedAudioData>(CLSID_KrellCompressedAudioData);
    ComPtr<IKrellAudioData> audio = compressed.As<IKrellAudioData>();
    ASSERT_TRUE(audio);
    ASSERT_EQ(compressed->AllocateBuffer(20), S_OK);
    BYTE* a = nullptr;
    BYTE* b = nullptr;
    compressed->get_Buffer(&a);
    audio->get_Buffer(&b);
    EXPECT_EQ(a, b);
    audio->put_TimeStamp(7.0);
    double time = 0;
    compressed->get_TimeStamp(&time);
    EXPECT_EQ(time, 7.0);
}

TEST(InProcessRegistration, IsIdempotentAndCanBeRevoked) {
    // The environment registered already; another call changes nothing.
    EXPECT_EQ(KrellMediaRegisterInProcess(), S_OK);
    EXPECT_TRUE(CreateMedia<IKrellMediaData>(CLSID_KrellAudioData));

    // Registration is not counted. One revoke ends it although both the environment and this test
    // have registered.
    KrellMediaRevokeInProcess();
    ComPtr<IUnknown> object;
    // The registry of the test is empty, so the class is found nowhere.
    EXPECT_EQ(CoCreateInstance(CLSID_KrellAudioData, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               object.ReleaseAndGetVoidAddressOf()),
              REGDB_E_CLASSNOTREG);
    KrellMediaRevokeInProcess();  // twice is harmless

    // Later tests in this process rely on the in-process classes, so the registration has to be
    // restored before leaving.
    ASSERT_EQ(KrellMediaRegisterInProcess(), S_OK);
    const CLSID classes[] = {CLSID_KrellUncompressedVideoFrame,
                             CLSID_KrellCompressedVideoFrame,
                             CLSID_KrellAudioData,
                             CLSID_KrellCompressedAudioData,
                             CLSID_KrellVideoFormat,
                             CLSID_KrellTheoraVideoFormat,
                             CLSID_KrellAudioFormat,
                             CLSID_KrellOfferedAudioFormat,
                             CLSID_KrellVideoTransformFilter};
    // The second registration must bring back the format and filter classes as well as the data
    // classes.
    for (const CLSID& clsid : classes) EXPECT_TRUE(CreateMedia<IUnknown>(clsid));
}

}  // namespace
