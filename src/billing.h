// Billing: the monthly fee, the months a payment reaches ahead and the
// balance of a node.
#ifndef VEXLOR_BILLING_H_
#define VEXLOR_BILLING_H_

#include <string>
#include <string_view>

#include "database.h"

inline constexpr int monthly_fee = 5;  // dollars

// Whole months from |current| to |paid|, both date texts of which only the
// year (characters 0 to 3, counting from 0) and the month (5 and 6) are
// read. Negative when the payment lies in an earlier month.
int months_paid_ahead(std::string_view current, std::string_view paid);

// The fields of a record that its table row shows, where they lie.
struct RowFields {
  std::string_view node_number;
  std::string_view sysop_name;
  std::string_view date_paid;
  std::string_view amount_paid;
};

RowFields row_fields(const node_record& record);

// The fields of a row, kept after the record they came from is gone: the
// earlier records of a node, whose bill shows them beside its last one.
struct KeptRow {
  explicit KeptRow(const node_record& record)
      : node_number(record.node_number),
        sysop_name(record.sysop_name),
        date_paid(record.date_paid),
        amount_paid(record.amount_paid) {}
  RowFields fields() const {
    return {node_number, sysop_name, date_paid, amount_paid};
  }

  std::string node_number;
  std::string sysop_name;
  std::string date_paid;
  std::string amount_paid;
};

// What the node has paid minus the fees of the months since its payment.
double balance(const RowFields& row, std::string_view current_date);
double balance(const node_record& record, std::string_view current_date);

#endif  // VEXLOR_BILLING_H_
