// A gray PNG through the Windows Imaging Component, which every Windows has,
// so the Windows build needs no image library of its own. The title is not
// written here (WIC's text metadata needs a writer of its own for little
// gain); the pixels are the same.
#include <windows.h>
#include <wincodec.h>

#include <cstdio>

#include "png_file.h"

namespace {
// Releases a COM object at the end of its scope.
template <typename T>
struct Held {
    // The pointer starts null, so the destructor releases only an object that a call actually
    // filled in.
    T* object = nullptr;
    ~Held() {
        if (object != nullptr) {
            object->Release();
        }
    }
    // Taking the address yields the inner pointer's address, so `&held` goes straight into COM
    // out-parameters.
    T** operator&() { return &object; }
    T* operator->() const { return object; }
};

// Prints the failing step and the HRESULT in hex. In an && chain the first failure stops the rest,
// and it is the only one reported.
bool Check(HRESULT result, const char* path, const char* step) {
    if (FAILED(result)) {
        std::fprintf(stderr, "glyphview: writing %s failed (%s: HRESULT 0x%08lx)\n", path, step,
                     static_cast<unsigned long>(result));
        return false;
    }
    return true;
}

// Every Held here is released when this function returns, which is before the caller's
// CoUninitialize.
bool Encode(const wchar_t* widePath, const char* path, int width, int height, const uint8_t* gray) {
    Held<IWICImagingFactory> factory;
    if (!Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory)),
               path, "imaging component")) {
        return false;
    }
    Held<IWICStream> stream;
    Held<IWICBitmapEncoder> encoder;
    Held<IWICBitmapFrameEncode> frame;
    Held<IPropertyBag2> properties;
    // SetPixelFormat may replace the requested format with one the encoder supports, so the chain
    // checks that it is still 8-bit gray.
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppGray;
    // There is one byte per pixel and rows are packed, so a row is `width` bytes and the buffer is
    // stride * height.
    UINT stride = static_cast<UINT>(width);
    // The order matters: the stream's file is created before the encoder is bound to it, size and
    // format are set before the pixels, and the frame is committed before the encoder.
    return Check(factory->CreateStream(&stream), path, "stream") &&
           Check(stream->InitializeFromFilename(widePath, GENERIC_WRITE), path, "create") &&
           Check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder), path, "PNG encoder") &&
           Check(encoder->Initialize(stream.object, WICBitmapEncoderNoCache), path, "encoder") &&
           Check(encoder->CreateNewFrame(&frame, &properties), path, "frame") &&
           Check(frame->Initialize(properties.object), path, "frame") &&
           Check(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)), path, "size") &&
           Check(frame->SetPixelFormat(&format), path, "pixel format") &&
           Check(IsEqualGUID(format, GUID_WICPixelFormat8bppGray) ? S_OK : E_FAIL, path, "8-bit gray") &&
           Check(frame->WritePixels(static_cast<UINT>(height), stride, stride * static_cast<UINT>(height),
                                    const_cast<BYTE*>(gray)),
                 path, "pixels") &&
           Check(frame->Commit(), path, "frame") && Check(encoder->Commit(), path, "file");
}
}  // namespace

bool WriteGrayPng(const char* path, int width, int height, const uint8_t* gray, const char*) {
    wchar_t widePath[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) == 0) {
        std::fprintf(stderr, "glyphview: cannot create %s: path too long\n", path);
        return false;
    }
    // S_FALSE (COM already started on this thread) passes Check and still needs the CoUninitialize
    // below, which balances each successful start.
    HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!Check(started, path, "COM")) {
        return false;
    }
    bool written = Encode(widePath, path, width, height, gray);
    CoUninitialize();
    return written;
}
