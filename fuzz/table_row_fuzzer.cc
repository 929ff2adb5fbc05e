// The billing table keeps its columns, counted in terminal columns, for any
// bytes in the fields: valid UTF-8 characters take their utf8proc width and
// are never cut, any other byte takes one column. The row is checked
// against columns cut by an independent UTF-8 decoder, and the "$" must
// stand at column 49.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "billing_test_util.h"
#include "fuzz_util.h"
#include "numbers.h"
#include "table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  node_record record;
  record.node_number = input.ConsumeRandomLengthString(64);
  record.sysop_name = input.ConsumeRandomLengthString(64);
  record.date_paid = input.ConsumeRandomLengthString(32);
  record.amount_paid = input.ConsumeRandomLengthString(32);
  std::string current_date = input.ConsumeRemainingBytesAsString();

  std::string row = table_row(record, current_date, "\n");
  std::string expected = reference_column(record.node_number, 11, 10) + "   " +
                         reference_column(record.sysop_name, 20, 19) + "   " +
                         reference_column(record.date_paid, 11, 10) + " $" +
                         format_money(balance(record, current_date)) + "\n";
  FUZZ_CHECK(row == expected);

  std::string columns = reference_column(record.node_number, 11, 10) + "   " +
                        reference_column(record.sysop_name, 20, 19) + "   " +
                        reference_column(record.date_paid, 11, 10) + " ";
  size_t used = 0;
  for (std::string_view c : reference_chars(columns))
    used += reference_width(c);
  FUZZ_CHECK(used == 49);
  FUZZ_CHECK(row.compare(0, columns.size(), columns) == 0);
  FUZZ_CHECK(row[columns.size()] == '$');

  static const std::string header =
      std::string("Node #") + std::string(5 + 3, ' ') + "Sysop Name" +
      std::string(10 + 3, ' ') + "Date Paid" + std::string(2 + 3, ' ') +
      "Bal. \n" + std::string(79, '-') + "\n";
  FUZZ_CHECK(table_header("\n") == header);
  return 0;
}
