#pragma once
// MD5 digests (OpenSSL EVP).
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace plat {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(const void* data, size_t len);
  // 32 lowercase hexadecimal digits; the digest cannot be fed afterwards.
  std::string hexDigest();

 private:
  EVP_MD_CTX* ctx_;
};

std::string md5Hex(std::string_view bytes);

}  // namespace plat
