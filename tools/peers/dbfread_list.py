"""dbfread_list.py TABLE WORD...: the job of trawl --list done with dbfread.

Prints the FILENAME of each record that dbfread reads as live whose key
fields equal the words, one a line.
"""
import sys

from dbfread import DBF


def main():
    table, words = sys.argv[1], sys.argv[2:]
    keys = ["KEY_%d" % (k + 1) for k in range(len(words))]
    out = sys.stdout
    for record in DBF(table, encoding="cp437"):
        if all(record[key] == word for key, word in zip(keys, words)):
            out.write(record["FILENAME"] + "\n")


main()
