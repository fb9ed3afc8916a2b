// State I/O: the field walkers shared by state records and state files.
//
// One field list serves both directions: the writer walks const records and
// appends, the reader walks live ones and fills them, so the two can never
// disagree on the layout.
//
//   Writer out{bytes};   plains(out, machine.cpu, machine.ports);   list(out, memory.ram);
//   Reader in{bytes};    plains(in, cpu, ports);  list(in, ram);   if (in.failed) ...
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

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

// Walks the fields without their values: what it sees is each scalar's
// size, in order, and a list's element once (from a new element), so two
// builds whose records are stored alike see the same.
struct Shape {
    std::vector<std::uint8_t>& out;

    void raw(const void* /*data*/, std::size_t size) {
        const std::uint64_t n = size;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&n);
        out.insert(out.end(), bytes, bytes + sizeof n);
    }
    std::size_t length(std::size_t /*count*/, std::size_t /*element*/) {
        out.push_back(0xFF);  // a list starts here
        return 0;
    }
};

template <class T>
constexpr bool IS_CONST = std::is_const_v<std::remove_reference_t<T>>;

// A record a state keeps lists its fields beside its struct, in its own
// namespace, in the order they are stored:
//
//   template <record::Of<Timer> Self, class Visit>
//   void fields(Self& timer, Visit&& visit) { visit(timer.counter, timer.latch, timer.control); }
//
// (core/record.hpp). A field added to the struct must join the list (the
// sizes asserted in state.cpp catch it on 64-bit hosts).
template <class T>
concept Listed = requires(T& record) {
    fields(record, [](auto&...) {});
};

template <class T>
struct IsArray : std::false_type {};
template <class E, std::size_t N>
struct IsArray<std::array<E, N>> : std::true_type {};

// Elements stored as their bytes, many at once: numbers of the same width
// on every host (little-endian, as every host Tovrel builds for).
template <class T>
constexpr bool BLOCK = std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                       (!std::is_same_v<T, std::size_t> || sizeof(std::size_t) == 8);

template <class Io, class T>
void plain(Io& io, T& value);
template <class Io, class V>
void list(Io& io, V& values);

template <class T>
struct IsList : std::false_type {};
template <class E, class A>
struct IsList<std::vector<E, A>> : std::true_type {};
template <class C, class Traits, class A>
struct IsList<std::basic_string<C, Traits, A>> : std::true_type {};

// A bool as a byte that holds 0 or 1: read, any other byte marks the record
// damaged (a state file is outside input).
template <class Io, class T>
void flag(Io& io, T& value) {
    if constexpr (std::is_same_v<Io, Reader>) {
        std::uint8_t byte = 0;
        io.raw(&byte, 1);
        io.failed = io.failed || byte > 1;
        value = byte == 1;
    } else {
        const std::uint8_t byte = value ? 1 : 0;
        io.raw(&byte, 1);
    }
}

// A scalar, an array, a vector or a string, or a record of them, field by
// field: a bool as a flag byte, an enum as its underlying number, a
// std::size_t as 64 bits, a vector or string as its length and elements.
template <class Io, class T>
void plain(Io& io, T& value) {
    using V = std::remove_const_t<T>;
    if constexpr (Listed<T>) {
        fields(value, [&](auto&... field) { (plain(io, field), ...); });
    } else if constexpr (IsList<V>::value) {
        list(io, value);
    } else if constexpr (IsArray<V>::value) {
        if constexpr (BLOCK<typename V::value_type>) {
            io.raw(value.data(), sizeof value);
        } else {
            for (auto& element : value) {
                plain(io, element);
            }
        }
    } else if constexpr (std::is_same_v<V, bool>) {
        flag(io, value);
    } else if constexpr (std::is_enum_v<V>) {
        auto number = static_cast<std::underlying_type_t<V>>(value);
        plain(io, number);
        if constexpr (!IS_CONST<T>) {
            value = static_cast<V>(number);
        }
    } else if constexpr (!BLOCK<V>) {
        static_assert(std::is_same_v<V, std::size_t>, "a record without its field list");
        std::uint64_t wide = value;
        plain(io, wide);
        if constexpr (std::is_same_v<Io, Reader>) {
            io.failed = io.failed || wide > SIZE_MAX;
        }
        if constexpr (!IS_CONST<T>) {
            value = static_cast<std::size_t>(wide);
        }
    } else {
        io.raw(&value, sizeof value);
    }
}

template <class Io, class... T>
void plains(Io& io, T&... values) {
    (plain(io, values), ...);
}

// Counts the bytes a walk stores.
struct Measure {
    std::size_t bytes = 0;
    void raw(const void* /*data*/, std::size_t size) { bytes += size; }
    std::size_t length(std::size_t /*count*/, std::size_t /*element*/) {
        bytes += sizeof(std::uint64_t);
        return 0;
    }
};

// The fewest bytes an element of a list takes stored: what the reader
// bounds a list's length by before it allocates.
template <class Element>
std::size_t stored_size() {
    if constexpr (BLOCK<Element>) {
        return sizeof(Element);
    } else {
        static const std::size_t size = [] {
            Measure measure;
            Element element{};
            plain(measure, element);
            return measure.bytes > 0 ? measure.bytes : 1;
        }();
        return size;
    }
}

// A vector of plain elements.
template <class Io, class V>
void list(Io& io, V& values) {
    using Element = typename std::remove_const_t<V>::value_type;
    if constexpr (std::is_same_v<Io, Shape>) {
        io.length(0, sizeof(Element));
        Element element{};
        plain(io, element);
        return;
    }
    const std::size_t n = io.length(values.size(), stored_size<Element>());
    if constexpr (!IS_CONST<V>) {
        values.resize(n);
    }
    if constexpr (BLOCK<Element>) {
        io.raw(values.data(), n * sizeof(Element));
    } else {
        for (auto& value : values) {
            plain(io, value);
        }
    }
}

// A vector of vectors of plain elements.
template <class Io, class V>
void lists(Io& io, V& values) {
    if constexpr (std::is_same_v<Io, Shape>) {
        io.length(0, sizeof(std::uint64_t));
        typename std::remove_const_t<V>::value_type inner{};
        list(io, inner);
        return;
    }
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
    if constexpr (std::is_same_v<Io, Shape>) {
        typename std::remove_const_t<O>::value_type inside{};
        fields(inside);
        return;
    }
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
