// MD5 digests, through libavutil's implementation, written as 32 lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct AVMD5;

class Md5Digest {
  public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    void Update(const void* data, std::size_t size);
    // The digest of everything given since construction or the last Finish; starts afresh.
    std::string Finish();

  private:
    AVMD5* context_;
};
