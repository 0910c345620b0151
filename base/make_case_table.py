#!/usr/bin/env python3
"""Writes base/case_table.h: Unicode simple case folding and simple lower-case mapping as
runs of code points, from the Unicode data that Python carries (python3 base/make_case_table.py).
"""
import os
import sys
import unicodedata


def simple_fold(cp):
    c = chr(cp)
    folded = c.casefold()
    if len(folded) == 1:
        return ord(folded)
    # Full folding expands this letter; its simple folding is its single lower-case letter, if any.
    lowered = c.lower()
    return ord(lowered) if len(lowered) == 1 else cp


def simple_lower(cp):
    if cp == 0x130:  # the one letter whose full lower case has two code points
        return 0x69
    lowered = chr(cp).lower()
    return ord(lowered) if len(lowered) == 1 else cp


def runs(mapping):
    """Groups the changed code points into runs (first, last, stride, delta)."""
    changed = [(cp, mapping(cp) - cp) for cp in range(0x110000)
               if not 0xD800 <= cp <= 0xDFFF and mapping(cp) != cp]
    out = []
    for cp, delta in changed:
        if out:
            first, last, stride, run_delta = out[-1]
            if run_delta == delta and (cp - last == stride or (first == last and cp - last in (1, 2))):
                out[-1] = (first, cp, cp - last, delta)
                continue
        out.append((cp, cp, 1, delta))
    return out


def table(name, entries):
    lines = [f"inline constexpr CaseRun {name}[] = {{"]
    for first, last, stride, delta in entries:
        lines.append(f"    {{0x{first:04X}, 0x{last:04X}, {stride}, {delta}}},")
    lines.append("};")
    return "\n".join(lines)


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    text = f"""// Written by base/make_case_table.py from Unicode {unicodedata.unidata_version}; do not edit.
#pragma once

#include <cstdint>

namespace vastrel {{

// Code points first, first + stride, ..., last map to themselves + delta.
struct CaseRun {{
  uint32_t first, last, stride;
  int32_t delta;
}};

// clang-format off
{table("kSimpleFolding", runs(simple_fold))}

{table("kSimpleLowerCase", runs(simple_lower))}
// clang-format on

}}  // namespace vastrel
"""
    with open(os.path.join(folder, "case_table.h"), "w") as out:
        out.write(text)


if __name__ == "__main__":
    sys.exit(main())
