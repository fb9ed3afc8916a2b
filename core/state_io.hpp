// State I/O: the field walkers shared by state records and state files.
//
// One field list serves both directions: the writer walks const records and
// appends, the reader walks live ones and fills them, so the two can never
// disagree on the layout.
//
//   Writer out{bytes};   plains(out, machine.cpu, machine.ports);   list(out, memory.ram);
//   Reader in{bytes};    plains(in, cpu, ports);  list(in, ram);   if (in.failed) ...
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "core/state_flags.hpp"

namespace tovrel::state::io {

struct Writer {
    std::vector<std::uint8_t>& out;

    void raw(const void* data, std::size_t size) {
        const auto* from = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), from, from + size);
    }
    // A container's length; `element` is its element size.
    std::size_t length(std::size_t count, std::size_t /*element*/) {
        const std::uint64_t n = count;
        raw(&n, sizeof n);
        return count;
    }
};

struct Reader {
    std::span<const std::uint8_t> in;
    std::size_t at = 0;
    bool failed = false;

    void raw(void* data, std::size_t size) {
        if (failed || in.size() - at < size) {
            failed = true;
            return;
        }
        if (size > 0) {  // an empty vector's data() may be null
            std::memcpy(data, in.data() + at, size);
            at += size;
        }
    }
    // A length the rest of the bytes cannot hold marks the record damaged
    // before anything is allocated for it.
    std::size_t length(std::size_t /*count*/, std::size_t element) {
        std::uint64_t n = 0;
        raw(&n, sizeof n);
        if (failed || n > (in.size() - at) / element) {
            failed = true;
            return 0;
        }
        return static_cast<std::size_t>(n);
    }
};

template <class T>
constexpr bool IS_CONST = std::is_const_v<std::remove_reference_t<T>>;

template <class T>
constexpr bool HAS_FLAGS = !flags::Of<std::remove_const_t<T>>::at.empty();

// Reads a T with flags through its bytes: no bool ever holds another value.
template <class T>
void flagged(Reader& in, T& value) {
    unsigned char bytes[sizeof(T)];
    in.raw(bytes, sizeof bytes);
    if (in.failed || !flags::hold<T>(bytes)) {
        in.failed = true;
        return;
    }
    std::memcpy(&value, bytes, sizeof value);
}

// A scalar, or a record of scalars copied whole (every field, also one added
// later); read, a flag that is neither 0 nor 1 marks the record damaged.
template <class Io, class T>
void plain(Io& io, T& value) {
    static_assert(std::is_trivially_copyable_v<std::remove_const_t<T>>);
    if constexpr (std::is_same_v<Io, Reader> && HAS_FLAGS<T>) {
        flagged(io, value);
    } else {
        io.raw(&value, sizeof value);
    }
}

template <class Io, class... T>
void plains(Io& io, T&... values) {
    (plain(io, values), ...);
}

// A vector of plain elements.
template <class Io, class V>
void list(Io& io, V& values) {
    using Element = typename std::remove_const_t<V>::value_type;
    static_assert(std::is_trivially_copyable_v<Element>);
    const std::size_t n = io.length(values.size(), sizeof(Element));
    if constexpr (!IS_CONST<V>) {
        values.resize(n);
    }
    if constexpr (std::is_same_v<Io, Reader> && HAS_FLAGS<Element>) {
        for (Element& value : values) {
            flagged(io, value);
        }
    } else {
        io.raw(values.data(), n * sizeof(Element));
    }
}

// A vector of vectors of plain elements.
template <class Io, class V>
void lists(Io& io, V& values) {
    const std::size_t n = io.length(values.size(), sizeof(std::uint64_t));
    if constexpr (!IS_CONST<V>) {
        values.resize(n);
    }
    for (auto& inner : values) {
        list(io, inner);
    }
}

// Presence, then the value's fields.
template <class Io, class O, class Fields>
void optional(Io& io, O& value, Fields fields) {
    bool present = value.has_value();
    plain(io, present);
    if constexpr (!IS_CONST<O>) {
        if (present) {
            value.emplace();
        } else {
            value.reset();
        }
    }
    if (present && value) {
        fields(*value);
    }
}

template <class Io, class O>
void optional_plain(Io& io, O& value) {
    optional(io, value, [&](auto& inside) { plain(io, inside); });
}

}  // namespace tovrel::state::io
