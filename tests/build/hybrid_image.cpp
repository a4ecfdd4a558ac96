// An ARM64X image read as the loader maps it, and its Arm64EC view made from its relocations.
#include "hybrid_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace hybrid_image {
namespace {

// Offsets of the PE format's fields that the reader uses.
constexpr uint32_t kOptionalHeader = 24;  // from the PE signature
constexpr uint32_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSymbolSize = 18;
constexpr uint32_t kMaxImageSize = 64 << 20;
// Fields of the 64-bit load configuration directory.
constexpr uint32_t kLoadConfigDynamicRelocationVa = 0xC0;
constexpr uint32_t kLoadConfigChpeMetadata = 0xC8;
constexpr uint32_t kLoadConfigDynamicRelocationOffset = 0xE0;
constexpr uint32_t kLoadConfigDynamicRelocationSection = 0xE4;
// The dynamic relocations of an ARM64X image: the symbol of their group, and the kinds
// of their records.
constexpr uint64_t kDynamicRelocationArm64x = 6;
enum FixupType { kZeroFill = 0, kValue = 1, kDelta = 2 };
constexpr uint16_t kBaseRelocationDir64 = 10;
// Fields of the hybrid metadata (IMAGE_ARM64EC_METADATA).
constexpr uint32_t kMetadataCodeMap = 4;
constexpr uint32_t kMetadataAuxiliaryIat = 44;
constexpr uint32_t kMetadataExtraRfeTable = 64;
constexpr uint32_t kMetadataAuxiliaryIatCopy = 76;
constexpr uint32_t kMetadataSize = 80;
// Bounds on what the reader walks, against a table without its end.
constexpr uint32_t kMaxTableEntries = 1 << 16;

uint16_t Get16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    return Get16(bytes, at) | static_cast<uint32_t>(Get16(bytes, at + 2)) << 16;
}

// Applies the image's ARM64X dynamic relocations to `image`, which starts as the native
// view and ends as the Arm64EC one.
bool ApplyArm64xRelocations(const MappedImage& native, uint32_t table, MappedImage* image,
                            std::vector<Arm64xFixup>* fixups, std::string* error) {
    if (!native.Contains(table, 8)) {
        *error = "the dynamic relocation table lies outside the image";
        return false;
    }
    const uint32_t version = native.Read32(table);
    const uint32_t size = native.Read32(table + 4);
    if (version != 1 || !native.Contains(table + 8, size)) {
        *error = "the dynamic relocation table is not one of version 1 inside the image";
        return false;
    }
    for (uint32_t group = table + 8; group + 12 <= table + 8 + size;) {
        const uint64_t symbol = native.Read64(group);
        const uint32_t group_size = native.Read32(group + 8);
        const uint32_t blocks = group + 12;
        group = blocks + group_size;
        if (group > table + 8 + size) {
            *error = "a dynamic relocation group runs past its table";
            return false;
        }
        if (symbol != kDynamicRelocationArm64x) continue;
        for (uint32_t block = blocks; block + 8 <= group;) {
            const uint32_t page = native.Read32(block);
            const uint32_t block_size = native.Read32(block + 4);
            if (block_size < 8 || block + block_size > group) {
                *error = "an ARM64X relocation block has a wrong size";
                return false;
            }
            const uint32_t end = block + block_size;
            for (uint32_t at = block + 8; at + 2 <= end;) {
                const uint32_t record_rva = at;
                const uint16_t record = native.Read16(at);
                at += 2;
                // A block is padded to 4 bytes with a zero record.
                if (record == 0 && at == end) break;
                const uint32_t target = page + (record & 0xFFF);
                const int type = (record >> 12) & 3;
                if (type == kZeroFill || type == kValue) {
                    const uint32_t width = 1u << (record >> 14);
                    uint8_t bytes[8] = {};
                    fixups->push_back({record_rva, target, type, width, type == kValue ? at : 0});
                    if (type == kValue) {
                        if (at + width > end) {
                            *error = "an ARM64X value runs past its block";
                            return false;
                        }
                        for (uint32_t i = 0; i < width; i += 2) {
                            const uint16_t part = native.Read16(at + i);
                            std::memcpy(bytes + i, &part, width < 2 ? width : 2);
                        }
                        at += width < 2 ? 2 : width;
                    }
                    if (!image->Contains(target, width)) {
                        *error = "an ARM64X relocation points outside the image";
                        return false;
                    }
                    image->Write(target, bytes, width);
                } else if (type == kDelta) {
                    if (at + 2 > end || !image->Contains(target, 8)) {
                        *error = "an ARM64X delta runs past its block or the image";
                        return false;
                    }
                    fixups->push_back({record_rva, target, type, 8, at});
                    const int64_t scale = (record >> 15) & 1 ? 8 : 4;
                    int64_t delta = native.Read16(at) * scale;
                    at += 2;
                    if ((record >> 14) & 1) delta = -delta;
                    const uint64_t value = image->Read64(target) + static_cast<uint64_t>(delta);
                    image->Write(target, &value, 8);
                } else {
                    *error = "an ARM64X relocation of an unknown type";
                    return false;
                }
            }
            block = end;
        }
    }
    return true;
}

std::optional<LoadConfig> ReadLoadConfig(const MappedImage& image) {
    const DataDirectory where = image.Directory(kLoadConfig);
    if (where.rva == 0 || !image.Contains(where.rva, 4)) return std::nullopt;
    LoadConfig config;
    config.where = where;
    const uint32_t size = image.Read32(where.rva);
    if (!image.Contains(where.rva, size)) return config;
    if (size >= kLoadConfigChpeMetadata + 8) {
        config.chpe_metadata = image.Read64(where.rva + kLoadConfigChpeMetadata);
    }
    if (size >= kLoadConfigDynamicRelocationSection + 2) {
        const uint64_t va = image.Read64(where.rva + kLoadConfigDynamicRelocationVa);
        const uint32_t offset = image.Read32(where.rva + kLoadConfigDynamicRelocationOffset);
        const uint16_t section = image.Read16(where.rva + kLoadConfigDynamicRelocationSection);
        if (va != 0) {
            config.dynamic_relocations = static_cast<uint32_t>(va - image.ImageBase());
        } else if (section != 0) {
            if (auto start = image.SectionRva(section)) config.dynamic_relocations = *start + offset;
        }
    }
    return config;
}

// An Arm64EC view keeps its ARM64 unwind table in its hybrid metadata, its exception
// directory being for x64 code.
View ReadView(MappedImage image, bool arm64ec) {
    View view;
    view.machine = image.Machine();

    const DataDirectory exports = image.Directory(kExports);
    if (exports.rva != 0 && image.Contains(exports.rva, 40)) {
        const uint32_t functions = image.Read32(exports.rva + 0x1C);
        const uint32_t count = image.Read32(exports.rva + 0x18);
        const uint32_t names = image.Read32(exports.rva + 0x20);
        const uint32_t ordinals = image.Read32(exports.rva + 0x24);
        for (uint32_t i = 0; i < count && image.Contains(names + 4 * i, 4); ++i) {
            const uint16_t ordinal = image.Read16(ordinals + 2 * i);
            view.exports[image.ReadString(image.Read32(names + 4 * i))] =
                image.Read32(functions + 4 * ordinal);
        }
    }

    view.entry_point = image.EntryPoint();

    const DataDirectory imports = image.Directory(kImports);
    for (uint32_t at = imports.rva; at != 0 && image.Contains(at, 20); at += 20) {
        const uint32_t name = image.Read32(at + 12);
        if (name == 0 && image.Read32(at + 16) == 0) break;
        view.imports.push_back(image.ReadString(name));
        ImportDescriptor descriptor;
        descriptor.dll = view.imports.back();
        descriptor.lookup_table = image.Read32(at);
        descriptor.address_table = image.Read32(at + 16);
        for (auto [table, entries] : {std::pair{descriptor.lookup_table, &descriptor.lookups},
                                      std::pair{descriptor.address_table, &descriptor.addresses}}) {
            for (uint32_t i = 0; table != 0 && i < kMaxTableEntries && image.Contains(table + 8 * i, 8);
                 ++i) {
                const uint64_t entry = image.Read64(table + 8 * i);
                if (entry == 0) break;
                entries->push_back(entry);
            }
        }
        for (uint64_t lookup : descriptor.lookups) {
            if (lookup >> 63) {
                descriptor.functions.push_back("#" + std::to_string(lookup & 0xFFFF));
            } else {
                descriptor.functions.push_back(lookup <= UINT32_MAX
                                                   ? image.ReadString(static_cast<uint32_t>(lookup) + 2)
                                                   : std::string());
            }
        }
        view.import_descriptors.push_back(std::move(descriptor));
    }

    const DataDirectory tls = image.Directory(kTls);
    if (tls.rva != 0 && image.Contains(tls.rva, 32)) {
        view.tls = Tls{image.Read64(tls.rva + 16), image.Read64(tls.rva + 24), {}};
        const uint64_t array = view.tls->callbacks;
        for (uint32_t i = 0; array != 0 && i < kMaxTableEntries; ++i) {
            const uint32_t at = static_cast<uint32_t>(array - image.ImageBase()) + 8 * i;
            if (!image.Contains(at, 8)) break;
            const uint64_t callback = image.Read64(at);
            if (callback == 0) break;
            view.tls->callback_rvas.push_back(static_cast<uint32_t>(callback - image.ImageBase()));
        }
    }

    view.load_config = ReadLoadConfig(image);
    if (view.load_config && view.load_config->chpe_metadata != 0) {
        const uint32_t metadata = static_cast<uint32_t>(view.load_config->chpe_metadata - image.ImageBase());
        if (image.Contains(metadata, kMetadataSize)) {
            view.chpe_metadata = metadata;
            view.auxiliary_iat = image.Read32(metadata + kMetadataAuxiliaryIat);
            view.auxiliary_iat_copy = image.Read32(metadata + kMetadataAuxiliaryIatCopy);
        }
        if (image.Contains(metadata, 12)) {
            const uint32_t map = image.Read32(metadata + kMetadataCodeMap);
            const uint32_t count = std::min(image.Read32(metadata + kMetadataCodeMap + 4), kMaxTableEntries);
            for (uint32_t i = 0; i < count && image.Contains(map + 8 * i, 8); ++i) {
                const uint32_t start = image.Read32(map + 8 * i);
                const uint32_t length = image.Read32(map + 8 * i + 4);
                const uint32_t begin = start & ~3u;
                view.code_map.push_back({begin, begin + length, static_cast<CodeKind>(start & 3)});
            }
        }
    }

    // ARM64 entries are 8 bytes: the start, then the unwind data's RVA or (low bits not
    // 0) packed unwind data, both of which give the function's length in words.
    auto read_arm64 = [&view, &image](uint32_t table, uint32_t size) {
        if (table == 0) return;
        if (!image.Contains(table, size)) {
            view.unwind_tables_inside = false;
            return;
        }
        for (uint32_t at = table; at + 8 <= table + size; at += 8) {
            const uint32_t begin = image.Read32(at);
            const uint32_t unwind = image.Read32(at + 4);
            const uint32_t words = (unwind & 3) != 0 ? (unwind >> 2) & 0x7FF : image.Read32(unwind) & 0x3FFFF;
            view.arm64_functions.push_back({begin, begin + 4 * words});
        }
    };
    const DataDirectory exceptions = image.Directory(kExceptions);
    if (arm64ec) {
        if (exceptions.rva != 0 && !image.Contains(exceptions.rva, exceptions.size)) {
            view.unwind_tables_inside = false;
        }
        if (view.chpe_metadata != 0) {
            read_arm64(image.Read32(view.chpe_metadata + kMetadataExtraRfeTable),
                       image.Read32(view.chpe_metadata + kMetadataExtraRfeTable + 4));
        }
    } else {
        read_arm64(exceptions.rva, exceptions.size);
    }

    const DataDirectory relocations = image.Directory(kBaseRelocations);
    for (uint32_t block = relocations.rva; block != 0 && block + 8 <= relocations.rva + relocations.size;) {
        const uint32_t page = image.Read32(block);
        const uint32_t size = image.Read32(block + 4);
        if (size < 8) break;
        for (uint32_t at = block + 8; at + 2 <= block + size; at += 2) {
            const uint16_t entry = image.Read16(at);
            if (entry >> 12 != kBaseRelocationDir64) continue;
            const uint32_t where = page + (entry & 0xFFF);
            if (!image.Contains(where, 8)) continue;
            view.pointers.emplace_back(where, static_cast<uint32_t>(image.Read64(where) - image.ImageBase()));
        }
        block += size;
    }

    view.image = std::move(image);
    return view;
}

std::multimap<std::string, uint32_t> ReadSymbols(const std::vector<uint8_t>& file, const MappedImage& image) {
    std::multimap<std::string, uint32_t> symbols;
    const uint32_t nt = Get32(file, 0x3C);
    const uint32_t table = Get32(file, nt + 12);
    const uint32_t count = Get32(file, nt + 16);
    if (table == 0 || count == 0 || table + uint64_t{count} * kSymbolSize + 4 > file.size()) return symbols;
    const size_t strings = table + size_t{count} * kSymbolSize;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = table + size_t{i} * kSymbolSize;
        std::string name;
        if (Get32(file, at) == 0) {
            const size_t offset = strings + Get32(file, at + 4);
            while (offset + name.size() < file.size() && file[offset + name.size()] != 0) {
                name += static_cast<char>(file[offset + name.size()]);
            }
        } else {
            for (size_t c = 0; c < 8 && file[at + c] != 0; ++c) name += static_cast<char>(file[at + c]);
        }
        const auto section = static_cast<int16_t>(Get16(file, at + 12));
        if (section > 0) {
            if (auto start = image.SectionRva(static_cast<uint16_t>(section))) {
                symbols.emplace(name, *start + Get32(file, at + 8));
            }
        }
        i += file[at + 17];  // auxiliary records
    }
    return symbols;
}

}  // namespace

std::optional<MappedImage> MappedImage::Map(const std::vector<uint8_t>& file, std::string* error) {
    auto fail = [error](const char* why) {
        *error = why;
        return std::nullopt;
    };
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return fail("not an MZ file");
    const uint32_t nt = Get32(file, 0x3C);
    if (nt + kOptionalHeader + 112 > file.size() || Get32(file, nt) != 0x4550) return fail("no PE headers");
    const uint32_t optional = nt + kOptionalHeader;
    if (Get16(file, optional) != kMagicPe32Plus) return fail("not a 64-bit image");
    const uint32_t image_size = Get32(file, optional + 56);
    const uint32_t headers_size = Get32(file, optional + 60);
    if (image_size > kMaxImageSize || headers_size > image_size || headers_size > file.size()) {
        return fail("the image's sizes are out of range");
    }
    MappedImage image;
    image.nt_headers_ = nt;
    image.headers_size_ = headers_size;
    image.memory_.assign(image_size, 0);
    std::memcpy(image.memory_.data(), file.data(), headers_size);
    const uint16_t sections = Get16(file, nt + 6);
    const uint32_t table = optional + Get16(file, nt + 20);
    for (uint16_t i = 0; i < sections; ++i) {
        const uint32_t header = table + i * kSectionHeaderSize;
        if (header + kSectionHeaderSize > file.size()) return fail("the section table runs off the file");
        const uint32_t rva = Get32(file, header + 12);
        const uint32_t raw_size = Get32(file, header + 16);
        const uint32_t raw = Get32(file, header + 20);
        const uint32_t copied =
            std::min(raw_size, Get32(file, header + 8) ? Get32(file, header + 8) : raw_size);
        if (uint64_t{raw} + copied > file.size() || uint64_t{rva} + copied > image_size) {
            return fail("a section lies outside the file or the image");
        }
        std::memcpy(image.memory_.data() + rva, file.data() + raw, copied);
        image.sections_.push_back({rva, Get32(file, header + 8), raw, raw_size, Get32(file, header + 36)});
    }
    return image;
}

uint16_t MappedImage::Machine() const { return Read16(nt_headers_ + 4); }
uint64_t MappedImage::ImageBase() const { return Read64(nt_headers_ + kOptionalHeader + 24); }
uint32_t MappedImage::EntryPoint() const { return Read32(nt_headers_ + kOptionalHeader + 16); }

std::optional<uint32_t> MappedImage::FileOffset(uint32_t rva) const {
    if (rva < headers_size_) return rva;
    for (const Section& section : sections_) {
        if (rva >= section.rva && rva - section.rva < section.raw_size)
            return section.raw_offset + rva - section.rva;
    }
    return std::nullopt;
}

DataDirectory MappedImage::Directory(int index) const {
    const uint32_t optional = nt_headers_ + kOptionalHeader;
    if (static_cast<uint32_t>(index) >= Read32(optional + 108)) return {};
    return {Read32(optional + 112 + 8 * index), Read32(optional + 116 + 8 * index)};
}

bool MappedImage::Contains(uint32_t rva, uint32_t size) const {
    return uint64_t{rva} + size <= memory_.size();
}
uint16_t MappedImage::Read16(uint32_t rva) const { return Contains(rva, 2) ? Get16(memory_, rva) : 0; }
uint32_t MappedImage::Read32(uint32_t rva) const { return Contains(rva, 4) ? Get32(memory_, rva) : 0; }
uint64_t MappedImage::Read64(uint32_t rva) const { return Read32(rva) | uint64_t{Read32(rva + 4)} << 32; }

std::string MappedImage::ReadString(uint32_t rva) const {
    std::string text;
    for (uint32_t at = rva; at < memory_.size(); ++at) {
        if (memory_[at] == 0) return text;
        text += static_cast<char>(memory_[at]);
    }
    return {};
}

void MappedImage::Write(uint32_t rva, const void* bytes, uint32_t size) {
    if (Contains(rva, size)) std::memcpy(memory_.data() + rva, bytes, size);
}

std::optional<uint32_t> MappedImage::SectionRva(uint16_t number) const {
    if (number == 0 || number > sections_.size()) return std::nullopt;
    return sections_[number - 1].rva;
}

std::optional<uint32_t> View::EntryThunk(uint32_t function_rva) const {
    if (function_rva < 4) return std::nullopt;
    const uint32_t word = image.Read32(function_rva - 4);
    if ((word & 1) == 0) return std::nullopt;
    return function_rva + word - 1;
}

std::optional<uint32_t> View::ExportThunkTarget(uint32_t rva) const {
    static const uint8_t kSequence[] = {0x48, 0x8B, 0xC4, 0x48, 0x89, 0x58, 0x20, 0x55, 0x5D, 0xE9};
    for (uint32_t i = 0; i < sizeof kSequence; ++i) {
        if (!image.Contains(rva + i, 1) || (image.Read16(rva + i) & 0xFF) != kSequence[i])
            return std::nullopt;
    }
    return rva + sizeof kSequence + 4 + image.Read32(rva + sizeof kSequence);
}

bool View::InImportAddressTables(uint32_t rva) const {
    const uint32_t size = image.Directory(kImportAddresses).size;
    for (uint32_t table : {image.Directory(kImportAddresses).rva, auxiliary_iat, auxiliary_iat_copy}) {
        if (table != 0 && rva >= table && rva < table + size) return true;
    }
    return false;
}

std::optional<CodeKind> View::KindAt(uint32_t rva) const {
    for (const CodeRange& range : code_map) {
        if (rva >= range.begin && rva < range.end) return range.kind;
    }
    return std::nullopt;
}

std::optional<ImportCheckThunk> View::ImportCheckThunkAt(uint32_t rva) const {
    // adrp x11; ldr x11, [x11, #lo]; adrp x10; add x10, x10, #lo; b
    const uint32_t code[] = {image.Read32(rva), image.Read32(rva + 4), image.Read32(rva + 8),
                             image.Read32(rva + 12), image.Read32(rva + 16)};
    if ((code[0] & 0x9F00001F) != 0x9000000B || (code[1] & 0xFFC003FF) != 0xF940016B ||
        (code[2] & 0x9F00001F) != 0x9000000A || (code[3] & 0xFFC003FF) != 0x9100014A || code[4] >> 26 != 5) {
        return std::nullopt;
    }
    auto page = [](uint32_t pc, uint32_t adrp) {
        int64_t pages = ((adrp >> 5) & 0x7FFFF) << 2 | ((adrp >> 29) & 3);
        if (pages & (1 << 20)) pages -= 1 << 21;
        return static_cast<uint32_t>((pc & ~0xFFFu) + pages * 0x1000);
    };
    return ImportCheckThunk{page(rva, code[0]) + 8 * ((code[1] >> 10) & 0xFFF),
                            page(rva + 8, code[2]) + ((code[3] >> 10) & 0xFFF)};
}

std::optional<HybridImage> Read(const std::vector<uint8_t>& file, std::string* error) {
    std::optional<MappedImage> native = MappedImage::Map(file, error);
    if (!native) return std::nullopt;
    MappedImage ec = *native;
    HybridImage image;
    if (std::optional<LoadConfig> config = ReadLoadConfig(*native);
        config && config->dynamic_relocations != 0) {
        if (!ApplyArm64xRelocations(*native, config->dynamic_relocations, &ec, &image.fixups, error)) {
            return std::nullopt;
        }
    }
    image.symbols = ReadSymbols(file, *native);
    image.native = ReadView(std::move(*native), false);
    image.ec = ReadView(std::move(ec), true);
    return image;
}

std::optional<std::vector<uint8_t>> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace hybrid_image
