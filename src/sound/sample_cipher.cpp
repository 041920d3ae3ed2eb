#include "sound/sample_cipher.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <openssl/evp.h>

namespace kaplor {

bool voiceSampleCrypt(const uint8_t* in, size_t size, std::vector<uint8_t>& out, bool encipher) {
    out.assign(size, 0);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx) return false;
    if (EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cfb64(), nullptr, kVoiceSampleCipher.key,
                          kVoiceSampleCipher.iv, encipher ? 1 : 0) != 1)
        return false;
    size_t done = 0;
    while (done < size) {
        const int piece = static_cast<int>(std::min<size_t>(size - done, std::numeric_limits<int>::max() / 2));
        int written = 0;
        if (EVP_CipherUpdate(ctx.get(), out.data() + done, &written, in + done, piece) != 1) return false;
        if (written != piece) return false;
        done += static_cast<size_t>(piece);
    }
    int tail = 0;
    return EVP_CipherFinal_ex(ctx.get(), out.data() + done, &tail) == 1 && tail == 0;
}

}  // namespace kaplor
