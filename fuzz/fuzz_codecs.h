// What the fuzz targets of the codec readers do with one input, shared with
// the normal tests that replay the seeds and finds of fuzz/corpus/. Each
// returns normally for any input; a broken invariant aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/codec.h"
#include "tools/crypt.h"
#include "tools/pack.h"
#include "tools/unar.h"
#include "tools/unzip.h"
#include "tools/zip.h"

namespace fuzz {

// Output beyond this is refused by the sinks: a small input may expand a lot.
constexpr size_t kOutputLimit = 64u << 20;

// The gzip reader on the input, fed in pieces of a size the input chooses;
// then the input compressed and read back must be itself.
inline void Gunzip(const uint8_t *data, size_t size)
{
    size_t piece = size != 0 ? data[0] % 64 : 0;
    CodecMemorySource source{.data = {data, size}, .position = 0, .piece = piece};
    CodecVectorSink sink{.bytes = {}, .limit = kOutputLimit};
    UNZIP_Decode(source.Source(), sink.Sink());

    int level = size != 0 ? 1 + data[size - 1] % 9 : 6;
    CodecMemorySource plain{.data = {data, size}, .position = 0, .piece = 0};
    CodecVectorSink packed;
    if (ZIP_Compress(plain.Source(), packed.Sink(), level, nullptr, size) != CODEC_OK)
        abort();
    CodecMemorySource again{.data = packed.bytes, .position = 0, .piece = 0};
    CodecVectorSink back;
    if (UNZIP_Decode(again.Source(), back.Sink()) != 0 || back.bytes.size() != size ||
        (size != 0 && std::memcmp(back.bytes.data(), data, size) != 0))
        abort();
}

// UNPACK on the input; then PACK of the input must unpack to itself.
inline void Unpack(const uint8_t *data, size_t size)
{
    CodecMemorySource source{.data = {data, size}, .position = 0, .piece = size != 0 ? size_t(data[0] % 32) : 0};
    CodecVectorSink sink{.bytes = {}, .limit = kOutputLimit};
    PACK_Unpack(source.Source(), sink.Sink(), nullptr);

    // Segments of 767 to 4847 bytes, so that inputs of a few kilobytes take
    // the joins of the segments' parses; parsed on threads in one run of
    // eight (a thread start under the sanitizers costs about ten runs).
    CodecMemorySource plain{.data = {data, size}, .position = 0, .piece = 0};
    CodecVectorSink packed;
    const size_t segment = 767 + (size != 0 ? size_t(data[size - 1]) * 16 : 0);
    const bool parallel = size != 0 && (data[0] & 7) == 0;
    if (PACK_Pack(plain.Source(), packed.Sink(), uint32_t(size), nullptr, segment, parallel) != CODEC_OK)
        abort();
    CodecMemorySource again{.data = packed.bytes, .position = 0, .piece = 0};
    CodecVectorSink back;
    if (PACK_Unpack(again.Source(), back.Sink(), nullptr) != CODEC_OK || back.bytes.size() != size ||
        (size != 0 && std::memcmp(back.bytes.data(), data, size) != 0))
        abort();
}

// DECRYPT and the script reader on the input, with the phrase the seeds
// were made with; files made from the input must read back.
inline void Decipher(const uint8_t *data, size_t size)
{
    static const char kPhrase[] = "fuzz pass phrase";
    CodecMemorySource source{.data = {data, size}, .position = 0, .piece = 0};
    CodecVectorSink sink{.bytes = {}, .limit = kOutputLimit};
    CRYPT_Decipher(source.Source(), sink.Sink(), kPhrase, nullptr);
    std::string text;
    CRYPT_DecipherScript({data, size}, CRYPT_KeyText(kPhrase, CRYPT_KIND_SCRIPT).c_str(), text);

    CodecMemorySource plain{.data = {data, size}, .position = 0, .piece = 0};
    CodecVectorSink file;
    if (CRYPT_Encipher(plain.Source(), file.Sink(), CRYPT_KIND_FILE, kPhrase, size, nullptr) != CODEC_OK ||
        file.bytes.size() != CRYPT_HEADER_SIZE + (size + 7) / 8 * 8)
        abort();
    CodecMemorySource again{.data = file.bytes, .position = 0, .piece = 0};
    CodecVectorSink back;
    if (CRYPT_Decipher(again.Source(), back.Sink(), kPhrase, nullptr) != CODEC_OK || back.bytes.size() != size ||
        (size != 0 && std::memcmp(back.bytes.data(), data, size) != 0))
        abort();
}

// An archive in memory whose members are counted, not kept.
struct ArchiveInMemory {
    const uint8_t *data;
    size_t size;
    size_t position;
    bool open;

    UnarOps Ops()
    {
        return UnarOps{
            .read = [](void *c, uint8_t *out, size_t n) -> long {
                auto *a = static_cast<ArchiveInMemory *>(c);
                size_t left = a->position < a->size ? a->size - a->position : 0;
                n = n < left ? n : left;
                if (n != 0)
                    std::memcpy(out, a->data + a->position, n);
                a->position += n;
                return long(n);
            },
            .skip = [](void *c, uint64_t n) {
                auto *a = static_cast<ArchiveInMemory *>(c);
                a->position = n > a->size ? a->size + 1 : size_t(a->position + n);
                return true;
            },
            .resolve = [](void *, const char *name, std::string &output) {
                output = name;
                return true;
            },
            .create = [](void *c, const std::string &) {
                auto *a = static_cast<ArchiveInMemory *>(c);
                if (a->open)
                    abort();
                a->open = true;
                return true;
            },
            .write = [](void *c, const uint8_t *, size_t) { return static_cast<ArchiveInMemory *>(c)->open; },
            .finish = [](void *c, bool) {
                auto *a = static_cast<ArchiveInMemory *>(c);
                if (!a->open)
                    abort();
                a->open = false;
                return true;
            },
            .list = [](void *, const std::string &) {},
            .step = nullptr,
            .context = this,
        };
    }
};

// UNARchive in its three modes on the input.
inline void Unar(const uint8_t *data, size_t size)
{
    for (UnarMode mode : {UNAR_EXTRACT, UNAR_SHOW, UNAR_TABLE}) {
        ArchiveInMemory archive{.data = data, .size = size, .position = 0, .open = false};
        std::string message;
        UNAR_Process(archive.Ops(), mode, "fuzz.a", size, message);
        if (archive.open)
            abort();
    }
}

} // namespace fuzz
