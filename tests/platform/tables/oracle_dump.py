# Prints a table as dbfread reads it: one line per record, live records first, then deleted
# ones; fields separated by \x1f, line breaks inside values escaped.
import sys
import dbfread


def canon(field, v):
    t = field.type
    if v is None:  # dbfread gives None for blank numbers, logicals and dates
        return {"N": "0.0000", "F": "0.0000", "L": "F"}.get(t, "")
    if t == "C":
        return v.rstrip(" ")
    if t in "NFIYB":
        return "%.4f" % float(v)
    if t == "L":
        return "T" if v else "F"
    if t == "D":
        return v.strftime("%Y%m%d")
    if t == "T":
        return v.strftime("%Y%m%d%H%M%S")
    if t in "GWP" or isinstance(v, bytes):
        return v.hex() if isinstance(v, bytes) else v.encode("cp1252").hex()
    return v


def escape(s):
    return s.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")


table = dbfread.DBF(sys.argv[1], encoding="cp1252", char_decode_errors="strict")
fields = [f for f in table.fields if f.name != "_NullFlags"]
# dbfread does not apply _NullFlags: bit k belongs to the k-th field whose flags byte (the first
# byte after the decimals) has 0x02.
null_bit = {}
for f in fields:
    if f.reserved1 & 0x02:
        null_bit[f.name] = len(null_bit)


def value(r, f):
    bit = null_bit.get(f.name)
    flags = r.get("_NullFlags", b"")
    if bit is not None and flags[bit // 8] >> (bit % 8) & 1:
        return "NULL"
    return canon(f, r[f.name])


out = sys.stdout.buffer
for mark, records in ((" ", table.records), ("*", table.deleted)):
    for r in records:
        line = mark + "\x1f" + "\x1f".join(escape(value(r, f)) for f in fields)
        out.write(line.encode("utf-8") + b"\n")
