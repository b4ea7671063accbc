#pragma once
// The table file's header and records as bytes: parsing with every bound checked (a damaged file
// is an error value, never a read past the end), building a new header, and turning one field's
// bytes into a Value and back.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/field.h"
#include "platform/value/date.h"
#include "platform/value/result.h"
#include "platform/value/value.h"

namespace keldora::platform::tables {

struct StoredField {
  FieldSpec def;
  std::uint32_t offset = 0;   // in the record, after the deleted flag
  int null_bit = -1;          // bit in _NullFlags, -1 when not nullable
  int length_bit = -1;        // V and Q: the bit in _NullFlags set when the last byte holds the length
  std::uint32_t next_autoinc = 0;  // autoincrement: next value and step (header bytes 19-23)
  std::uint8_t autoinc_step = 0;
  std::uint32_t descriptor_pos = 0;  // byte position of the descriptor in the file
};

struct TableHeader {
  std::uint8_t version = 0x30;
  Ymd updated;
  std::uint32_t record_count = 0;
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
  std::uint8_t flags = 0;       // 0x01 structural index, 0x02 memo
  std::uint8_t codepage = 0x03;
  std::vector<StoredField> fields;   // visible fields; _NullFlags is kept apart
  std::uint32_t null_flags_offset = 0;
  std::uint32_t null_flags_length = 0;  // 0: no _NullFlags field
  bool has_memo_fields() const;
};

// Parses the header bytes (at least the first 32 and the descriptors). `file_size` checks the
// record count against the file (validate); error 2091 for any inconsistency.
Result<TableHeader> parse_header(std::string_view bytes, std::uint64_t file_size, bool validate);
// Bytes of the header needed before parse_header can work: 32 and the header length field.
Result<std::uint16_t> header_length_of(std::string_view first32);

// A fresh header for the fields: version 0x30 (0x31 with an autoincrement field, 0x32 with a
// varchar, varbinary or blob field), structural index flag unset, memo flag when a memo field
// exists. A varchar or varbinary field takes a bit of _NullFlags for its length, before its null
// bit when it is nullable.
Result<TableHeader> make_header(const std::vector<FieldSpec>& fields, Ymd today);
std::string header_bytes(const TableHeader& header);  // header_length bytes
// The fixed 32 first bytes (version, date, count, lengths, flags) for updating in place.
std::string header_prefix(const TableHeader& header);

// One record: bytes[0] is the deleted flag.
bool field_is_null(const TableHeader& h, const StoredField& f, std::string_view record);
// The value of a field; memo fields give the block number as a Number (0: empty memo).
Value decode_field(const TableHeader& h, const StoredField& f, std::string_view record);
// The same into `out`, whose text storage a text field reuses (a scan reads millions of them).
void decode_field_into(const TableHeader& h, const StoredField& f, std::string_view record, Value& out);
// Whether the field's bytes hold a value of its type: a datetime whose day lies past the
// calendar (day 0x7FFFFFFF) is error 2091 of that field, never a wrapped date.
Result<void> check_field(const TableHeader& h, const StoredField& f, std::string_view record);
// Writes the value into the record; memo fields take the block number. Error 12 "Data type
// mismatch" for a value of another kind, 39 "Numeric overflow" for a number too wide.
Result<void> encode_field(const TableHeader& h, const StoredField& f, const Value& v, std::string& record);
// `x` in fixed notation with `decimals` digits after the point, rounded as STR() and ROUND()
// round (the decimal the number is typed as, half away from zero: 2.5 is 3, 1.005 is 1.01, -2.5
// is -3), and a zero never signed. Numbers of a field's size are worked out in integers, several
// times faster; what lies near a rounding tie, or beyond 2^40 once scaled, goes to the language's
// rounding.
std::to_chars_result fixed_text(char* first, char* last, double x, int decimals);
// A number into a numeric (N or F) field; error 39 when it does not fit.
Result<void> encode_number(const TableHeader& h, const StoredField& f, double x, std::string& record);
// A number as a database writes it in decimal digits ("-1234.5", "42") into a numeric field,
// placed as the field shows it without a double in between: the same bytes encode_field gives
// the number. false, with nothing written, when the text is no such number, when it has more
// decimals than the field or more digits than a double holds exactly, or when it does not fit:
// the number itself then decides.
bool encode_decimal_text(const TableHeader& h, const StoredField& f, std::string_view text, std::string& record);
// A date as a database writes it (2026-12-21, perhaps followed by a time) into a date field,
// without a Date in between; false, with nothing written, when it is no such date.
bool encode_iso_date(const TableHeader& h, const StoredField& f, std::string_view text, std::string& record);
// A text into a character field: cut to the field's width, padded with blanks.
Result<void> encode_text(const TableHeader& h, const StoredField& f, std::string_view text, std::string& record);
// A blank record: blanks, zeros of binary fields, and nullable fields null as the runtime writes
// them on APPEND BLANK (null only where SET NULL would make them: here never, fields are blank).
std::string blank_record(const TableHeader& h);
// The empty value of a field's type (for end of file and blank records).
Value empty_value(const FieldSpec& f);


}  // namespace keldora::platform::tables
