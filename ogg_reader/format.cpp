/*
 * Closes the file once; nulling `file` lets Close be called again.
 */
#include "ogg_reader/format.h"

CFormat::~CFormat() {
    Close();
}

void CFormat::Close() {
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}
