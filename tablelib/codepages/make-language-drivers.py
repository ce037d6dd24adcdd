#!/usr/bin/env python3
"""Writes language_drivers.h: the code page that each language-driver
number (header byte 29) names, from the code-page tables of the Python
modules dbf and dbfread (Debian packages python3-dbf and python3-dbfread).

  make-language-drivers.py              rewrites language_drivers.h
  make-language-drivers.py --check      fails when language_drivers.h is
                                        not what this script writes

Only numbers of the pages that make-code-pages.py knows are written.
Exits with 1 when the check fails and with 77 (skipped) when this python3
cannot import the modules.
"""

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, 'language_drivers.h')
PAGES_SCRIPT = os.path.join(HERE, '..', '..', 'text', 'codepages', 'make-code-pages.py')
SKIPPED = 77


def code_pages():
    spec = importlib.util.spec_from_file_location('make_code_pages', PAGES_SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def module_tables():
    try:
        import dbf
        import dbfread.codepages
    except ImportError:
        return None
    return dbf.code_pages, dbfread.codepages.codepages


def drivers(pages, dbf_table, dbfread_table):
    """(number, page, description, note) for every driver number that names
    a page of this table; where the modules disagree, dbf's reading wins."""
    known = {pages.canonical(p): p for p in pages.PAGES + [pages.UTF8]}
    rows = []
    for number in sorted(set(dbf_table) | set(dbfread_table)):
        if number == 0:
            continue  # "not set": dBASE III never wrote a driver
        ours = dbf_table.get(number, (None, None))
        theirs = dbfread_table.get(number, (None, None))
        codec, description = ours if number in dbf_table else theirs
        page = known.get(pages.canonical(codec)) if codec else None
        if page is None:
            continue
        note = ''
        if theirs[0] is None or pages.canonical(theirs[0]) != pages.canonical(codec):
            note = 'dbfread: %s' % (theirs[0] or 'not listed')
        rows.append((number, page, description, note))
    return rows


def generate(pages, tables):
    out = []
    w = out.append
    w('#pragma once')
    w('')
    w('// Written by codepages/make-language-drivers.py; do not edit. The driver')
    w('// numbers come from the code_pages table of the Python module dbf and the')
    w("// codepages table of the module dbfread; where the two differ, dbf's")
    w('// reading stands and the note says what dbfread reads. Numbers of pages')
    w('// this library lacks are left out.')
    w('')
    w('#include <array>')
    w('#include <cstdint>')
    w('')
    w('#include "text/code_page.h"')
    w('')
    w('namespace tablelib::detail {')
    w('')
    w('struct generated_driver {')
    w('  std::uint8_t number;')
    w('  text::code_page page;')
    w('};')
    w('')
    rows = drivers(pages, *tables)
    w('inline constexpr std::array<generated_driver, %d> generated_drivers = {{' % len(rows))
    for number, page, description, note in rows:
        comment = description + ('; ' + note if note else '')
        w('    {0x%02X, text::code_page::%s},  // %s' % (number, page, comment))
    w('}};')
    w('')
    w('}  // namespace tablelib::detail')
    return '\n'.join(out) + '\n'


def main(args):
    if args not in ([], ['--check']):
        print(__doc__, file=sys.stderr)
        return 2
    tables = module_tables()
    if tables is None:
        print('skipped: this python3 (%s) cannot import dbf and dbfread '
              '(Debian packages python3-dbf, python3-dbfread)' % sys.executable)
        return SKIPPED
    pages = code_pages()
    return pages.write_or_check(OUTPUT, generate(pages, tables), args == ['--check'],
                                os.path.basename(__file__))


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
