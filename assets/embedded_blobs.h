#pragma once

// The byte blocks that the generated embedded_data.cpp pulls in, in the order
// of ImageId, of the window icon sizes and of FontFile.

struct Blob {
    const unsigned char* begin;
    const unsigned char* end;
};

extern const Blob kImageBlobs[];
extern const Blob kIconBlobs[];
extern const Blob kFontBlobs[];
