#!/usr/bin/env python3
"""Writes code_page_data.h: the upper halves (bytes 0x80 to 0xFF) of the
single-byte code pages, from Python's own codecs.

  make-code-pages.py                    rewrites code_page_data.h
  make-code-pages.py --check            fails when code_page_data.h is not
                                        what this script writes
  make-code-pages.py --check-decoding DUMP
                                        runs the program DUMP, which prints
                                        the library's text of every byte of
                                        every page, and fails on any byte
                                        that differs from the rules below

Code page 437 is not written: the library takes it from its own glyph table
(text/cp437.cpp). The lower half is the same in every page and built by the library:
0x00 stays U+0000, the control bytes 0x01-0x1F and 0x7F are their code page
437 glyphs, 0x20-0x7E are ASCII. A byte that a page leaves undefined (its
codec refuses it) reads as U+FFFD.

Exits with 1 when a check fails.
"""

import codecs
import os
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, 'code_page_data.h')

# The single-byte pages, in the order of text::code_page (text/code_page.h),
# which has none before them and utf8 after them.
PAGES = ['cp437', 'cp737', 'cp850', 'cp852', 'cp857', 'cp860', 'cp861', 'cp863',
         'cp865', 'cp866', 'cp874', 'cp1250', 'cp1251', 'cp1252', 'cp1253',
         'cp1254', 'cp1255', 'cp1256', 'mac_roman', 'mac_cyrillic', 'mac_latin2',
         'mac_greek']
OWN_TABLE = 'cp437'
UTF8 = 'utf8'
REPLACEMENT = '\ufffd'


def canonical(codec):
    return codecs.lookup(codec).name


def upper_half(page):
    """The characters of bytes 0x80 to 0xFF; None where undefined."""
    chars = []
    for b in range(0x80, 0x100):
        try:
            chars.append(bytes([b]).decode(page))
        except UnicodeDecodeError:
            chars.append(None)
    return chars


def check_lower_half(page):
    # The library builds the lower half alike for every page; that is only
    # right while each page is ASCII there.
    for b in range(0x80):
        if bytes([b]).decode(page) != chr(b):
            sys.exit('%s: byte 0x%02X is not ASCII' % (page, b))


def literal(char):
    if char is None:
        return '{}'
    # Letters, digits, punctuation and symbols as themselves; blanks, format
    # characters and combining marks would be invisible, so escaped.
    if unicodedata.category(char)[0] in 'LNPS' and char not in '"\\':
        return '"%s"' % char
    return '"%s"' % ''.join('\\x%02X' % b for b in char.encode('utf-8'))


def generate():
    out = []
    w = out.append
    w('#pragma once')
    w('')
    w('// Written by codepages/make-code-pages.py; do not edit. The upper halves')
    w("// come from Python's codecs.")
    w('')
    w('#include <array>')
    w('#include <string_view>')
    w('')
    w('#include "text/code_page.h"')
    w('')
    w('namespace text::detail {')
    w('')
    w('struct generated_page {')
    w('  text::code_page page;')
    w('  std::string_view name;')
    w('  // Bytes 0x80 to 0xFF as UTF-8; empty where the page leaves a byte undefined.')
    w('  std::array<std::string_view, 128> upper;')
    w('};')
    w('')
    generated = [p for p in PAGES if p != OWN_TABLE]
    w('inline constexpr std::array<generated_page, %d> generated_pages = {{' % len(generated))
    for page in generated:
        check_lower_half(page)
        chars = upper_half(page)
        w('    {text::code_page::%s, "%s", {' % (page, page))
        for row in range(0, 128, 8):
            cells = ', '.join(literal(c) for c in chars[row:row + 8])
            w('        %s,  // 0x%02X' % (cells, 0x80 + row))
        w('    }},')
    w('}};')
    w('')
    w('}  // namespace text::detail')
    return '\n'.join(out) + '\n'


def expected_text(page, b, cp437_row):
    if b == 0:
        return '\0'
    if b < 0x20 or b == 0x7F:
        return cp437_row[b]
    if b < 0x80:
        return chr(b)
    try:
        return bytes([b]).decode(page)
    except UnicodeDecodeError:
        return REPLACEMENT


def check_decoding(dump):
    """The dump prints one line a page: its name, then the UTF-8 of each of
    the 256 bytes' texts in hexadecimal."""
    lines = subprocess.run([dump], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    rows = {}
    for line in lines:
        name, *cells = line.split(' ')
        rows[name] = [bytes.fromhex(c).decode('utf-8') for c in cells]
    if sorted(rows) != sorted(PAGES):
        print('pages differ: library %s, here %s' % (sorted(rows), sorted(PAGES)))
        return 1
    cp437_row = rows[OWN_TABLE]
    faults = 0
    for b in list(range(1, 0x20)) + [0x7F]:
        glyph = cp437_row[b]
        if len(glyph) != 1 or unicodedata.category(glyph) == 'Cc':
            print('cp437: control byte 0x%02X reads as %r, not a glyph' % (b, glyph))
            faults += 1
    for page in PAGES:
        row = rows[page]
        if len(row) != 256:
            print('%s: %d bytes, not 256' % (page, len(row)))
            faults += 1
            continue
        for b in range(256):
            want = expected_text(page, b, cp437_row)
            if row[b] != want:
                print('%s: byte 0x%02X reads as %r, not %r' % (page, b, row[b], want))
                faults += 1
    print('%d pages, %d faults' % (len(PAGES), faults))
    return 1 if faults else 0


def write_or_check(output, text, check, script):
    """Writes text to output, or with check, fails when output holds other
    text; script is the generator's name, for the message."""
    name = os.path.basename(output)
    if check:
        with open(output, encoding='utf-8') as f:
            if f.read() != text:
                print('%s is not what %s writes; run it and commit the result' % (name, script))
                return 1
        print('%s is current' % name)
        return 0
    with open(output, 'w', encoding='utf-8') as f:
        f.write(text)
    return 0


def main(args):
    if args[:1] == ['--check-decoding'] and len(args) == 2:
        return check_decoding(args[1])
    if args not in ([], ['--check']):
        print(__doc__, file=sys.stderr)
        return 2
    return write_or_check(OUTPUT, generate(), args == ['--check'], os.path.basename(__file__))


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
