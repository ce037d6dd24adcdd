"""Reads and writes dBASE III tables with two outside Python modules, so that
the interop tests can compare what they see with what our programs see.

  dbf_peer.py fields TABLE [ENCODING]
                                    dbfread: "records N length L date YYYY-MM-DD"
                                    (L the record length), then one line
                                    "NAME TYPE LENGTH DECIMALS" a field; the
                                    names are read in ENCODING, or in the
                                    page the table's byte 29 names
  dbf_peer.py records TABLE         dbfread: the active records, one a line,
                                    the values joined by "|"
  dbf_peer.py count TABLE           dbfread: "records N read M", N the
                                    header's count, M the records read
                                    (active and deleted) up to the end
  dbf_peer.py json-fields FILE      the first line of FILE, a JSON object
                                    from dbfstru --json, in the form of
                                    "fields"
  dbf_peer.py matches TABLE ENCODING KEY...
                                    dbfread: the active records whose KEY_1,
                                    KEY_2, ... equal the KEYs, one JSON
                                    object a line: {"file": FILENAME,
                                    "keys": [KEY_1, ..., KEY_4]}, the values
                                    read in ENCODING (or by byte 29 when it
                                    is empty)
  dbf_peer.py create TABLE FIELDS [CODEPAGE]
                                    dbf: a new dBASE III table, for example
                                    FIELDS "NAME C(10); PRICE N(8,2); BORN D",
                                    in CODEPAGE ("cp850"), which byte 29 names
  dbf_peer.py append TABLE VALUE... dbf: one record of character values, in
                                    the page the table names
  dbf_peer.py delete TABLE N        dbf: marks record N (from 1) deleted

Exits with 2 on a usage error; a failure of the module shows its traceback.
"""

import sys


def fields(path, encoding=None):
    import dbfread

    # A table with memo fields and no memo file still has a field list; the
    # tests that list fields have no records to read memos for.
    table = dbfread.DBF(path, load=False, ignore_missing_memofile=True,
                        encoding=encoding, char_decode_errors='strict')
    print('records %d length %d date %s' % (table.header.numrecords,
                                            table.header.recordlen, table.date))
    for field in table.fields:
        print('%s %s %d %d' % (field.name, field.type, field.length,
                               field.decimal_count))


def records(path):
    import dbfread

    for record in dbfread.DBF(path, load=False, ignore_missing_memofile=True):
        print('|'.join('' if value is None else str(value)
                       for value in record.values()))


def count(path):
    import dbfread

    table = dbfread.DBF(path, load=False, ignore_missing_memofile=True)
    print('records %d read %d' % (table.header.numrecords,
                                  len(table) + len(table.deleted)))


def json_fields(path):
    import json

    with open(path, encoding='utf-8') as f:
        table = json.loads(f.readline())
    print('records %d length %d date %s' % (table['records'],
                                            table['record_length'],
                                            table['last_update']))
    for field in table['fields']:
        print('%s %s %d %d' % (field['name'], field['type'], field['width'],
                               field['decimals']))


def matches(path, encoding, keys):
    import dbfread
    import json

    table = dbfread.DBF(path, load=False, ignore_missing_memofile=True,
                        encoding=encoding or None)
    names = ['KEY_%d' % (i + 1) for i in range(4)]
    for record in table:
        if all(record[names[i]] == key for i, key in enumerate(keys)):
            print(json.dumps({'file': record['FILENAME'],
                              'keys': [record[name] for name in names]},
                             ensure_ascii=False))


def create(path, field_list, codepage=None):
    import dbf

    table = dbf.Table(path, field_list, dbf_type='db3', codepage=codepage)
    table.open(mode=dbf.READ_WRITE)
    table.close()


def append(path, values):
    import dbf

    table = dbf.Table(path)
    table.open(mode=dbf.READ_WRITE)
    table.append(tuple(values))
    table.close()


def delete(path, number):
    import dbf

    table = dbf.Table(path)
    table.open(mode=dbf.READ_WRITE)
    dbf.delete(table[number - 1])
    table.close()


def main(argv):
    if len(argv) in (3, 4) and argv[1] == 'fields':
        fields(*argv[2:])
    elif len(argv) >= 3 and argv[1] == 'records':
        records(argv[2])
    elif len(argv) == 3 and argv[1] == 'count':
        count(argv[2])
    elif len(argv) == 3 and argv[1] == 'json-fields':
        json_fields(argv[2])
    elif len(argv) >= 5 and argv[1] == 'matches':
        matches(argv[2], argv[3], argv[4:])
    elif len(argv) in (4, 5) and argv[1] == 'create':
        create(*argv[2:])
    elif len(argv) >= 4 and argv[1] == 'append':
        append(argv[2], argv[3:])
    elif len(argv) == 4 and argv[1] == 'delete':
        delete(argv[2], int(argv[3]))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
