#!/bin/sh
# Regenerates the tables in this folder with two outside dBASE writers: the
# command-line tools of shapelib (dbfcreate, dbfadd) and the Python module
# dbf. Only needed to remake the files; the tests read the committed copies.
#
#   apt-get install shapelib python3-dbf
#   sh make-outside-tables.sh
#
# PYTHON names an interpreter that can import dbf (the Debian package installs
# it for the system's python3).
set -eu
cd "$(dirname "$0")"
PYTHON=${PYTHON:-python3}
if ! "$PYTHON" -c 'import dbf' 2>/dev/null; then
  echo "$PYTHON cannot import dbf; set PYTHON to the system's python3" >&2
  exit 1
fi

rm -f shapelib-prices.dbf shapelib-trawl.dbf pydbf-mixed.dbf pydbf-mixed.dbt pydbf-trawl.dbf

# shapelib writes C and N fields only, stamps every header with its own fixed
# date and cannot mark a record deleted. An empty N value comes out as
# asterisks.
dbfcreate shapelib-prices -s ITEM 10 -n UNIT_PRICE 9 2 -n QTY 4 0
dbfadd shapelib-prices Tea 3.5 12
dbfadd shapelib-prices Sugar -0.75 ""

dbfcreate shapelib-trawl -s FILENAME 12 -s KEY_1 12 -s KEY_2 12 -s KEY_3 12 -s KEY_4 12
dbfadd shapelib-trawl README.TXT INSTALL SETUP "" ""
dbfadd shapelib-trawl NOTES.DOC DBASE TABLE INDEX HASH
dbfadd shapelib-trawl LETTER12.TXT MAIL "" "" ""

"$PYTHON" - <<'PY'
import datetime

import dbf

# The module stamps the header with today's date; pin its clock so that the
# files come out the same on every run.
dbf.Date.today = classmethod(lambda cls: cls(datetime.date(2024, 3, 5)))

# A memo field makes the module write version 0x83 and the memo file
# pydbf-mixed.dbt beside the table. A record given no memo keeps a blank
# block number; one given a memo points at its 512-byte block.
mixed = dbf.Table('pydbf-mixed.dbf',
                  'NAME C(10); PRICE N(8,2); BORN D; ACTIVE L; NOTES M',
                  dbf_type='db3')
mixed.open(mode=dbf.READ_WRITE)
mixed.append(('Ann', 12.5, dbf.Date(1990, 1, 31), True, 'first memo'))
mixed.append({'name': 'Bob', 'price': -3.25, 'active': False})
mixed.append(('Cy', 0, dbf.Date(2001, 12, 1), None, 'gone'))
dbf.delete(mixed[2])
mixed.close()

trawl = dbf.Table('pydbf-trawl.dbf',
                  'FILENAME C(12); KEY_1 C(12); KEY_2 C(12); KEY_3 C(12); KEY_4 C(12)',
                  dbf_type='db3')
trawl.open(mode=dbf.READ_WRITE)
trawl.append(('README.TXT', 'INSTALL', 'SETUP', '', ''))
trawl.append(('OLD.TXT', 'INSTALL', '', '', ''))
trawl.append(('CHAPTER1.DOC', 'BOOK', 'Draft', 'ONE', 'x'))
trawl.append(('ABCDEFGH.IJK', 'KEYWORDKEYWO', '', '', 'LAST'))
dbf.delete(trawl[1])
trawl.close()
PY
