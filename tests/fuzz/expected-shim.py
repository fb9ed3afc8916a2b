#!/usr/bin/env python3
"""Writes a copy of libstdc++'s <expected> that clang 14 can compile.

clang 14 cannot choose between a defaulted special member and its constrained
twin (conditionally trivial members), so libstdc++ hides std::expected from it.
The copy drops the trivial twins and their constraints: the same behaviour,
only never trivially copyable. Used for the libFuzzer build alone.
Usage: expected-shim.py <libstdc++ expected header> <output folder>
"""
import pathlib
import re
import sys

source, folder = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
text = source.read_text()
text = text.replace("#if __cplusplus > 202002L && __cpp_concepts >= 202002L",
                    "#if __cplusplus > 202002L")
text = re.sub(r"\n\s*(constexpr )?(~expected\(\)|expected\(const expected&\)|expected\(expected&&\))"
              r" = default;\n", "\n", text)
text = re.sub(r"(constexpr ~expected\(\))\s*requires[^{]*\{", r"\1\n      {", text)
text = re.sub(r"\n\s*&& \(!is_trivially_(copy|move)_constructible_v<_Tp>\s*"
              r"\|\| !is_trivially_\1_constructible_v<_Er>\)", "", text)
text = re.sub(r"\n\s*&& \(!is_trivially_(copy|move)_constructible_v<_Er>\)", "", text)
folder.mkdir(parents=True, exist_ok=True)
(folder / "expected").write_text(text)
