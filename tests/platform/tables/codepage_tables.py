# Writes a table with python3-dbf in the given code page: codepage_tables.py FILE CODEPAGE TEXT...
# (fields nome C(20) and obs M; each TEXT, UTF-8, goes into both fields of one record).
import sys
import warnings

warnings.simplefilter("ignore")
import dbf  # noqa: E402

table = dbf.Table(sys.argv[1], "nome C(20); obs M", dbf_type="vfp", codepage=sys.argv[2])
table.open(dbf.READ_WRITE)
for text in sys.argv[3:]:
    table.append((text, text))
table.close()
