/*
 * Pins the command table that maps a code to its protocol class, structure kind and name. One test
 * compares selected rows at group boundaries, and two more walk all 256 codes to check that each
 * row sits at its own code and that other codes have no row. FindCommandRecord and get_struct_type
 * are checked together, because they must agree on the kind. The last test covers the protocol
 * names.
 */
#include "loglib/blob/command_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
  int code;
  int protocol_class;
  int kind;
  const char* name;
};

// The first and last code of every group of the table, and the first codes
// without row.
TEST(CommandTableTest, GroupBoundaries) {
  // Neither class nor name determines the kind or code: class 4 has rows of kinds 2 and 3, and
  // codes 46 and 47 share one name.
  const Row kRows[] = {
      {0, 0, 2, "user_defined"},
      {1, 255, 0, "Reserved"},
      {19, 255, 0, "Reserved"},
      {20, 0, 4, "UserStart"},
      {21, 0, 1, "byteorder"},
      {22, 0, 2, "lull"},
      {28, 0, 3, "sync_point"},
      {33, 0, 5, "environment"},
      {35, 0, 6, "script start"},
      {37, 0, 1, "sattelite"},
      {43, 0, 4, "user_start"},
      {44, 0, 4, "user_stop"},
      {45, 0, 1, "version"},
      {46, 0, 2, "server_connect"},
      {47, 0, 2, "server_connect"},
      {48, 0, 2, "server_disconnect"},
      {49, 0, 1, "server_name"},
      {51, 0, 1, "client_name"},
      {52, 1, 1, "erecv"},
      {58, 1, 1, "send"},
      {59, 1, 1, "send_brk"},
      {60, 2, 1, "buttonclick"},
      {77, 2, 1, "xsend"},
      {78, 4, 3, "http_connect"},
      {79, 4, 2, "http_hdr_recv"},
      {84, 4, 2, "http_request2"},
      {85, 4, 3, "http_request"},
      {86, 4, 2, "http_send"},
      {87, 7, 2, "iiop_bind"},
      {94, 7, 2, "iiop_send_oneway"},
      {95, 6, 2, "sock_nrecv"},
      {97, 6, 2, "sock_send"},
      {98, 3, 2, "sqlclose"},
      {111, 3, 2, "sqlupdate"},
      {112, 5, 2, "bq"},
      {132, 5, 2, "tux_tpunsubscribe"},
      {133, 5, 1, "wsnaddr"},
      {134, 0, 1, "nusers"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.code);
    const CN_record* found = FindCommandRecord(static_cast<unsigned char>(row.code));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->code, row.code);
    EXPECT_EQ(found->protocol_class, row.protocol_class);
    EXPECT_EQ(found->struct_type, row.kind);
    EXPECT_STREQ(found->name, row.name);
    EXPECT_EQ(get_struct_type(static_cast<unsigned char>(row.code)), row.kind);
  }
}

TEST(CommandTableTest, EveryRowSitsAtItsCodeAndReservedRowsHaveNoKind) {
  for (int code = 0; code < kCommandCount; ++code) {
    SCOPED_TRACE(code);
    // The table is indexed by code, so a row inserted or removed in the middle would shift all
    // later ones and fail here.
    EXPECT_EQ(CN_records[code].code, code);
    const bool reserved = code >= 1 && code <= 19;
    EXPECT_EQ(CN_records[code].struct_type == 0, reserved);
    EXPECT_EQ(std::string(CN_records[code].name) == "Reserved", reserved);
  }
}

TEST(CommandTableTest, CodesWithoutRowHaveNoKind) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int code = kCommandCount; code <= 255; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(FindCommandRecord(static_cast<unsigned char>(code)), nullptr);
    // Kind 0 is also what reserved rows have, so the kind alone cannot tell a missing row from a
    // reserved one; the null record can.
    EXPECT_EQ(get_struct_type(static_cast<unsigned char>(code)), 0);
  }
  // A code held in a plain (signed) char still names its row.
  const char code_134 = static_cast<char>(134);
  // Where char is signed, this holds -122, which must be turned back into 134 before it serves as
  // an index.
  EXPECT_EQ(get_struct_type(code_134), 1);
}

TEST(CommandTableTest, ProtocolNames) {
  // Unknown numbers, negative ones included, must give an empty string and not null, since
  // EXPECT_STREQ treats the two as different. This is why a command record with protocol 12 shows
  // an empty entry 2.
  const struct {
    int number;
    const char* name;
  } kCases[] = {{0, "Common"}, {1, "ASCII"},  {2, "X"},    {3, "SQL"},  {4, "HTTP"},
                {5, "Tuxedo"}, {6, "Socket"}, {7, "IIOP"}, {8, "DCOM"}, {9, "EJB"},
                {10, ""},      {12, ""},      {255, ""},   {-1, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.number);
    EXPECT_STREQ(ProtocolName(c.number), c.name);
  }
}

}  // namespace
