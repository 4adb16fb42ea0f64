// The generated option table against its data file, its counts, its indices
// and the lookups over enumerations.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vorq/options.h"

namespace {

// Linear scan by exact spelling. It returns OPTION_COUNT when nothing matches, so a missing
// spelling shows up as a wrong index and not as a crash.
size_t index_of(const char *spelling)
{
  for (size_t i = 0; i < OPTION_COUNT; i++)
    if (strcmp(option_table[i].text, spelling) == 0)
      return i;
  return OPTION_COUNT;
}

// Undoes the data file's escapes: backslash-t gives a tab, backslash-n gives a newline, and a
// backslash before any other character keeps that character, so a doubled backslash gives one. A
// lone backslash at the very end is kept as it is.
std::string unescape(const std::string &cell)
{
  std::string out;
  for (size_t i = 0; i < cell.size(); i++) {
    if (cell[i] == '\\' && i + 1 < cell.size()) {
      char n = cell[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      out += cell[i];
    }
  }
  return out;
}

TEST(OptionTable, SpellingsAndHelpTextsAreThoseOfTheDataFile)
{
  // VORQ_SOURCE_DIR is joined to the path by string literal concatenation. The test fails early if
  // the file can't be opened.
  std::ifstream in(VORQ_SOURCE_DIR "/tools/options-data/options.tsv");
  ASSERT_TRUE(in.good());
  std::string line;
  size_t row = 0;
  while (std::getline(in, line)) {
    // Blank lines and '#' comment lines are not rows, so row counts only data rows and stays in
    // step with the table.
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> cells;
    size_t start = 0;
    // Splits on every tab and keeps empty cells. 18 cells means exactly 17 tabs on the line.
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      cells.push_back(line.substr(start, tab - start));
    cells.push_back(line.substr(start));
    ASSERT_EQ(cells.size(), 18u) << line;
    // Checked before option_table[row] is read, so an extra data row fails here instead of reading
    // past the table.
    ASSERT_LT(row, OPTION_COUNT);
    SCOPED_TRACE(cells[0]);
    EXPECT_STREQ(option_table[row].text, unescape(cells[0]).c_str());
    // Column 16 holds the help text. An empty cell must give a null help_text, not an empty
    // string.
    if (cells[16].empty()) {
      EXPECT_EQ(option_table[row].help_text, nullptr);
    } else {
      EXPECT_STREQ(option_table[row].help_text, unescape(cells[16]).c_str());
    }
    row++;
  }
  // Equal counts plus the row-by-row checks mean each table row matches the data row in the same
  // position.
  EXPECT_EQ(row, OPTION_COUNT);
}

TEST(OptionTable, RowsAreByteSortedAndLengthsMatch)
{
  for (size_t i = 0; i < OPTION_COUNT; i++) {
    SCOPED_TRACE(option_table[i].text);
    // text_length is one less than strlen: for "-Wall", strlen is 5 and text_length is 4.
    EXPECT_EQ(option_table[i].text_length, strlen(option_table[i].text) - 1);
    // Every row must have the bits in these masks clear, both in class_flags and in property_bits.
    EXPECT_EQ(option_table[i].class_flags & 0xFC00C000u, 0u);
    EXPECT_EQ(option_table[i].property_bits & 0xE000u, 0u);
    if (i > 0) {
      const unsigned char *a = reinterpret_cast<const unsigned char *>(option_table[i - 1].text);
      const unsigned char *b = reinterpret_cast<const unsigned char *>(option_table[i].text);
      // std::string comparison of char compares the characters as unsigned char. Strictly
      // increasing therefore means the rows are in byte order with no duplicate spelling.
      EXPECT_LT(std::string(reinterpret_cast<const char *>(a)),
                std::string(reinterpret_cast<const char *>(b)));
    }
  }
}

TEST(OptionTable, IndicesOfTheDriversOptions)
{
  struct Case { const char *spelling; size_t index; unsigned code; };
  // Fixed positions of driver options in the table. The last two rows take their index from
  // index_of, so for them only the equality between code and index is checked.
  static const Case cases[] = {
    {"-###", 0, OPT____},
    {"--help", 32, OPT__help},
    {"--version", 411, OPT__version},
    {"-E", 419, OPT_E},
    {"-S", 449, OPT_S},
    {"-Wa,", 460, OPT_Wa_},
    {"-Wall", 473, OPT_Wall},
    {"-Wl,", 705, OPT_Wl_},
    {"-c", 943, OPT_c},
    {"-fsanitize=", 1689, OPT_fsanitize_},
    {"-o", 2041, OPT_o},
    {"-v", 2181, OPT_v},
    {"-x", 2188, OPT_x},
    {"-fmax-errors=", index_of("-fmax-errors="), OPT_fmax_errors_},
    {"-fbounds-check=", index_of("-fbounds-check="), OPT_fbounds_check_},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spelling);
    EXPECT_EQ(index_of(c.spelling), c.index);
    // Each OPT_ code is the row's index in option_table.
    EXPECT_EQ(c.code, c.index);
  }
  EXPECT_EQ(OPTION_COUNT, 2190u);
  // The special codes run on from OPTION_COUNT + 1 = 2191 to 2195. OPTION_COUNT itself is the
  // value for "no such row" used by the lookups here.
  EXPECT_EQ(OPTION_CODE_UNKNOWN, 2191u);
  EXPECT_EQ(OPTION_CODE_IGNORED, 2192u);
  EXPECT_EQ(OPTION_CODE_REMOVED, 2193u);
  EXPECT_EQ(OPTION_CODE_PROGRAM_NAME, 2194u);
  EXPECT_EQ(OPTION_CODE_INPUT_FILE, 2195u);
}

// Where the spelling with '=' and the one with '-' would give the same identifier, the '='
// spelling keeps the plain name and the '-' spelling gets the _dash suffix.
TEST(OptionTable, CollidingNamesGoToTheSpellingWithEquals)
{
  struct Case { unsigned plain, dash; const char *equals, *minus; };
  static const Case cases[] = {
    {OPT_Wlarger_than_, OPT_Wlarger_than__dash, "-Wlarger-than=", "-Wlarger-than-"},
    {OPT_Wshadow_compatible_local, OPT_Wshadow_compatible_local_dash, "-Wshadow=compatible-local",
     "-Wshadow-compatible-local"},
    {OPT_Wshadow_local, OPT_Wshadow_local_dash, "-Wshadow=local", "-Wshadow-local"},
    {OPT_finline_limit_, OPT_finline_limit__dash, "-finline-limit=", "-finline-limit-"},
    {OPT_ftemplate_depth_, OPT_ftemplate_depth__dash, "-ftemplate-depth=", "-ftemplate-depth-"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(option_table[c.plain].text, c.equals);
    EXPECT_STREQ(option_table[c.dash].text, c.minus);
  }
}

TEST(OptionTable, Counts)
{
  using pred = std::function<bool(const option_descriptor &)>;
  // cls, prop and store each turn a bit or a store kind into a predicate, so every case below is a
  // count of the rows that match it.
  auto cls = [](uint32_t bit) { return pred([bit](const option_descriptor &o) { return (o.class_flags & bit) != 0; }); };
  auto prop = [](uint16_t bit) { return pred([bit](const option_descriptor &o) { return (o.property_bits & bit) != 0; }); };
  auto store = [](option_store_kind k) { return pred([k](const option_descriptor &o) { return o.store_kind == k; }); };
  struct Case { const char *what; pred test; size_t want; };
  // In these cases an alias_index of OPTION_COUNT means "not an alias", a negation_chain_index of
  // -1 means "no chain" and a range_high of -1 means "no range".
  const Case cases[] = {
    {"PARAMS", cls(OPTION_CLASS_PARAMS), 304},
    {"WARNING", cls(OPTION_CLASS_WARNING), 456},
    {"OPTIMIZATION", cls(OPTION_CLASS_OPTIMIZATION), 537},
    {"DRIVER", cls(OPTION_CLASS_DRIVER), 248},
    {"TARGET", cls(OPTION_CLASS_TARGET), 46},
    {"COMMON", cls(OPTION_CLASS_COMMON), 1033},
    {"JOINED", cls(OPTION_TAKES_JOINED), 672},
    {"SEPARATE", cls(OPTION_TAKES_SEPARATE), 87},
    {"UNDOCUMENTED", cls(OPTION_UNDOCUMENTED), 49},
    {"NOT_RECORDED", cls(OPTION_NOT_RECORDED), 1},
    {"driver and common", [](const option_descriptor &o) { return (o.class_flags & OPTION_CLASS_DRIVER) && (o.class_flags & OPTION_CLASS_COMMON); }, 77},
    {"driver with a language", [](const option_descriptor &o) { return (o.class_flags & OPTION_CLASS_DRIVER) && (o.class_flags & OPTION_LANGUAGE_MASK); }, 26},
    {"driver aliases", [](const option_descriptor &o) { return (o.class_flags & OPTION_CLASS_DRIVER) && o.alias_index != OPTION_COUNT; }, 68},
    {"DISABLED", prop(OPTION_PROP_DISABLED), 1},
    {"SEPARATE_NARGS", prop(OPTION_PROP_SEPARATE_NARGS), 0},
    {"SEPARATE_ALIAS", prop(OPTION_PROP_SEPARATE_ALIAS), 0},
    {"NEGATIVE_ALIAS", prop(OPTION_PROP_NEGATIVE_ALIAS), 1},
    {"NO_DRIVER_ARG", prop(OPTION_PROP_NO_DRIVER_ARG), 7},
    {"REJECT_DRIVER", prop(OPTION_PROP_REJECT_DRIVER), 4},
    {"REJECT_NEGATIVE", prop(OPTION_PROP_REJECT_NEGATIVE), 342},
    {"MISSING_OK", prop(OPTION_PROP_MISSING_OK), 36},
    {"UINTEGER", prop(OPTION_PROP_UINTEGER), 359},
    {"WIDE_VALUE", prop(OPTION_PROP_WIDE_VALUE), 7},
    {"TOLOWER", prop(OPTION_PROP_TOLOWER), 5},
    {"BYTE_SIZE", prop(OPTION_PROP_BYTE_SIZE), 6},
    {"store_integer", store(store_integer), 1753},
    {"store_equal", store(store_equal), 63},
    {"store_bit_clear", store(store_bit_clear), 1},
    {"store_bit_set", store(store_bit_set), 3},
    {"store_size", store(store_size), 6},
    {"store_string", store(store_string), 271},
    {"store_enum", store(store_enum), 72},
    {"store_deferred", store(store_deferred), 21},
    {"no help text", [](const option_descriptor &o) { return o.help_text == nullptr; }, 293},
    {"missing-argument message", [](const option_descriptor &o) { return o.missing_arg_message != nullptr; }, 49},
    {"warning text", [](const option_descriptor &o) { return o.warning_text != nullptr; }, 1},
    {"negation chain", [](const option_descriptor &o) { return o.negation_chain_index != -1; }, 1198},
    {"variable", [](const option_descriptor &o) { return o.value_offset != OPTION_NO_VALUE_OFFSET; }, 1464},
    {"range", [](const option_descriptor &o) { return o.range_high != -1; }, 136},
    {"alias of ignored", [](const option_descriptor &o) { return o.alias_index == OPTION_CODE_IGNORED; }, 45},
    {"alias of removed", [](const option_descriptor &o) { return o.alias_index == OPTION_CODE_REMOVED; }, 57},
    {"remapping prefix", [](const option_descriptor &o) { return option_is_remapping_prefix(o); }, 1},
  };
  for (const Case &c : cases) {
    size_t n = 0;
    for (size_t i = 0; i < OPTION_COUNT; i++)
      n += c.test(option_table[i]);
    EXPECT_EQ(n, c.want) << c.what;
  }
  // Counts the rows whose negation chain leads back to the row itself, splitting them into rows
  // without a joined argument and joined rows. -march=, -mcpu= and -mtune= are left out of the
  // joined count.
  size_t self_plain = 0, self_joined = 0;
  for (size_t i = 0; i < OPTION_COUNT; i++) {
    if (option_table[i].negation_chain_index != static_cast<int32_t>(i))
      continue;
    if (!(option_table[i].class_flags & OPTION_TAKES_JOINED))
      self_plain++;
    else if (i != OPT_march_ && i != OPT_mcpu_ && i != OPT_mtune_)
      self_joined++;
  }
  EXPECT_EQ(self_plain, 1126u);
  EXPECT_EQ(self_joined, 51u);

  // settings_field_names ends at the first entry with a null name. Offsets must rise strictly
  // along the list.
  size_t fields = 0;
  for (; settings_field_names[fields].name; fields++)
    if (fields > 0) {
      EXPECT_LT(settings_field_names[fields - 1].offset, settings_field_names[fields].offset);
    }
  EXPECT_EQ(fields, 53u);
  // The terminating entry, at index 53, has offset 0xFFFF.
  EXPECT_EQ(settings_field_names[53].offset, 0xFFFF);

  // Option variables that start nonzero, counted once per variable (the
  // struct-debug fields start at 3 but belong to no option).
  std::vector<bool> seen(sizeof(option_settings));
  const unsigned char *image = reinterpret_cast<const unsigned char *>(&default_settings);
  size_t nonzero = 0;
  // A variable counts as nonzero if any of its bytes in default_settings is nonzero. It stops at
  // the first such byte, so each variable adds at most 1.
  auto count_var = [&](size_t offset, size_t size) {
    if (seen[offset])
      return;
    seen[offset] = true;
    for (size_t k = 0; k < size; k++)
      if (image[offset + k]) {
        nonzero++;
        return;
      }
  };
  for (size_t i = 0; i < OPTION_COUNT; i++) {
    const option_descriptor &o = option_table[i];
    if (o.value_offset == OPTION_NO_VALUE_OFFSET)
      continue;
    // 8 bytes are read for wide values, string and deferred store kinds, and 4 bytes otherwise.
    bool wide = (o.property_bits & OPTION_PROP_WIDE_VALUE) || o.store_kind == store_string ||
                o.store_kind == store_deferred;
    count_var(o.value_offset, wide ? 8 : 4);
  }
  EXPECT_EQ(nonzero, 655u);

  size_t languages = 0;
  // option_language_names ends with a null pointer.
  while (option_language_names[languages])
    languages++;
  EXPECT_EQ(languages, 14u);
  EXPECT_EQ(OPTION_ENUM_COUNT, 69u);
}

TEST(OptionTable, PrefixChainsAndNegationCycles)
{
  struct Chain { std::vector<const char *> path; };
  static const Chain chains[] = {
    {{"-gno-pubnames", "-gno-", "-g"}},
    {{"-Os", "-O"}},
    {{"-dumpbase", "-d"}},
  };
  // Walks shorter_prefix_index from the first spelling, and each step must reach the next spelling
  // in the path. For example, -gno-pubnames goes to -gno-, then to -g, whose own link is
  // OPTION_COUNT, meaning no shorter prefix.
  for (const Chain &c : chains) {
    size_t i = index_of(c.path[0]);
    for (size_t k = 1; k < c.path.size(); k++) {
      i = option_table[i].shorter_prefix_index;
      ASSERT_LT(i, OPTION_COUNT);
      EXPECT_STREQ(option_table[i].text, c.path[k]);
    }
    EXPECT_EQ(option_table[i].shorter_prefix_index, OPTION_COUNT);
  }
  static const std::vector<const char *> cycles[] = {
    {"-Qn", "-Qy"},
    {"-cpp", "-nocpp"},
    {"-fPIC", "-fPIE", "-fpic", "-fpie"},
    {"-fuse-ld=vqbd", "-fuse-ld=vqgd"},
    {"-gxel-pubnames", "-gno-pubnames", "-gpubnames"},
    {"-no-pie", "-shared", "-static-pie", "-pie"},
  };
  // Each spelling's negation_chain_index must name the next spelling, and the modulo wraps the
  // last back to the first. In the four-entry cycle, -fpie leads back to -fPIC.
  for (const auto &cycle : cycles)
    for (size_t k = 0; k < cycle.size(); k++) {
      EXPECT_EQ(option_table[index_of(cycle[k])].negation_chain_index,
                static_cast<int32_t>(index_of(cycle[(k + 1) % cycle.size()])))
          << cycle[k];
    }
  // OPT_cpp_ is a different row from -cpp, but it also points to -nocpp without being part of that
  // cycle.
  EXPECT_EQ(option_table[OPT_cpp_].negation_chain_index, static_cast<int32_t>(OPT_nocpp));
}

TEST(OptionTable, TellingRows)
{
  const option_descriptor &o = option_table[OPT_o];
  // -o is a driver option that accepts its argument both joined and separate.
  EXPECT_EQ(o.class_flags & (OPTION_CLASS_DRIVER | OPTION_TAKES_JOINED | OPTION_TAKES_SEPARATE),
            OPTION_CLASS_DRIVER | OPTION_TAKES_JOINED | OPTION_TAKES_SEPARATE);
  EXPECT_STREQ(o.missing_arg_message, "missing filename after %qs");
  EXPECT_STREQ(option_table[OPT_D].missing_arg_message, "macro name missing after %qs");
  EXPECT_STREQ(option_table[OPT_I].missing_arg_message, "missing path after %qs");
  EXPECT_STREQ(option_table[OPT_fdiagnostics_color_].help_text,
               "-fdiagnostics-color=[never|always|auto]\tColorize diagnostics.");
  EXPECT_EQ(option_table[OPT_Wformat_].range_low, 0);
  EXPECT_EQ(option_table[OPT_Wformat_].range_high, 2);
  EXPECT_EQ(option_table[OPT_Wformat].alias_index, OPT_Wformat_);
  EXPECT_STREQ(option_table[OPT_Wformat].alias_argument, "1");
  EXPECT_STREQ(option_table[OPT_Wformat].negated_alias_argument, "0");
  EXPECT_EQ(option_table[OPT_fdrovix].alias_index, OPTION_CODE_REMOVED);
  EXPECT_EQ(option_table[OPT_fargument_alias].alias_index, OPTION_CODE_IGNORED);
  EXPECT_STREQ(option_table[OPT_fhandle_exceptions].warning_text,
               "%<-fhandle-exceptions%> has been renamed %<-fexceptions%> (and is now on by default)");
  // The three bit_set rows share target_flags with the distinct masks 1, 2 and 4. -mlittle-endian
  // clears mask 1, the same bit -mbig-endian sets.
  struct Bits { unsigned code; option_store_kind kind; int64_t mask; };
  static const Bits bits[] = {
    {OPT_mbig_endian, store_bit_set, 1},
    {OPT_mgeneral_regs_only, store_bit_set, 2},
    {OPT_mstrict_align, store_bit_set, 4},
    {OPT_mlittle_endian, store_bit_clear, 1},
  };
  for (const Bits &b : bits) {
    EXPECT_EQ(option_table[b.code].store_kind, b.kind);
    EXPECT_EQ(option_table[b.code].store_value, b.mask);
    EXPECT_EQ(option_table[b.code].value_offset, offsetof(option_settings, target_flags));
  }
}

TEST(OptionTable, DefaultSettingsTellingValues)
{
  struct Case { unsigned code; int want; };
  static const Case cases[] = {
    {OPT_fdiagnostics_color_, 0}, {OPT_fdiagnostics_urls_, 2},
    {OPT_fdiagnostics_path_format_, 2}, {OPT_fdiagnostics_text_art_charset_, 3},
    {OPT_fdiagnostics_show_caret, 1}, {OPT_fdiagnostics_show_labels, 1},
    {OPT_fdiagnostics_show_line_numbers, 1}, {OPT_fdiagnostics_show_option, 1},
    {OPT_fdiagnostics_show_cwe, 1}, {OPT_fdiagnostics_show_rules, 1},
    {OPT_fdiagnostics_show_event_links, 1}, {OPT_fdiagnostics_show_highlight_colors, 1},
    {OPT_fdiagnostics_json_formatting, 1}, {OPT_fshow_column, 1},
    {OPT_fdiagnostics_minimum_margin_width_, 6}, {OPT_fmax_errors_, 0}, {OPT_gdwarf_, 5},
    {OPT_fstack_protector, -1}, {OPT_ftemplate_backtrace_limit_, 10},
    {OPT__param_vqgc_min_heapsize_, 4096}, {OPT__param_logical_op_non_short_circuit_, -1},
  };
  // Reads the defaults from default_settings. Enum variables are decoded through their
  // enumeration's get_value, and every other variable is read as a raw int at its offset.
  const char *image = reinterpret_cast<const char *>(&default_settings);
  for (const Case &c : cases) {
    const option_descriptor &o = option_table[c.code];
    SCOPED_TRACE(o.text);
    ASSERT_NE(o.value_offset, OPTION_NO_VALUE_OFFSET);
    int value;
    if (o.store_kind == store_enum)
      value = option_enums[o.enum_index].get_value(image + o.value_offset);
    else
      memcpy(&value, image + o.value_offset, sizeof value);
    EXPECT_EQ(value, c.want);
  }
}

TEST(OptionEnums, LookupsFollowRowOrder)
{
  const option_enum_value *color = option_enums[option_table[OPT_fdiagnostics_color_].enum_index].values;
  int value = -5;
  // On a match it returns a row index of 0 or more and writes that row's value. Matching is case
  // sensitive, so "ALWAYS" returns -1.
  EXPECT_GE(find_enum_value_row(color, "always", 0, &value, OPTION_CLASS_DRIVER), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(find_enum_value_row(color, "ALWAYS", 0, &value, OPTION_CLASS_DRIVER), -1);
  // A list element is matched by its length, and must end where the row does.
  EXPECT_GE(find_enum_value_row(color, "never,auto", 5, &value, 0), 0);
  EXPECT_EQ(value, 0);
  EXPECT_GE(find_enum_value_row(color, "neverx", 5, &value, 0), 0);
  EXPECT_EQ(find_enum_value_row(color, "neve", 4, &value, 0), -1);

  const char *text = nullptr;
  const option_enum_value *std_rows = option_enums[option_table[OPT_fextern_std_].enum_index].values;
  // enum_value_spelling returns false in each call here. It sets text to the spelling of the row
  // holding the value, for example 199711 to "c++03", and to null when no row has the value (99).
  EXPECT_FALSE(enum_value_spelling(std_rows, &text, 199711, 0));
  EXPECT_STREQ(text, "c++03");
  const option_enum_value *tp = option_enums[option_table[OPT_mtp_].enum_index].values;
  EXPECT_FALSE(enum_value_spelling(tp, &text, 0, 0));
  EXPECT_STREQ(text, "el0");
  EXPECT_FALSE(enum_value_spelling(tp, &text, 99, 0));
  EXPECT_EQ(text, nullptr);

  // opt_enum_arg_to_value returns true and writes the value for a known argument, and returns
  // false for an unknown one.
  EXPECT_TRUE(opt_enum_arg_to_value(OPT_fdiagnostics_urls_, "auto", &value, 0));
  EXPECT_EQ(value, 2);
  EXPECT_FALSE(opt_enum_arg_to_value(OPT_fdiagnostics_urls_, "sometimes", &value, 0));
}

TEST(OptionEnums, ListSetsOfBidiChars)
{
  const option_enum_value *bidi = option_enums[option_table[OPT_Wbidi_chars_].enum_index].values;
  int value;
  int any = find_enum_value_row(bidi, "any", 0, &value, 0);
  int none = find_enum_value_row(bidi, "none", 0, &value, 0);
  int ucn = find_enum_value_row(bidi, "ucn", 0, &value, 0);
  ASSERT_GE(any, 0);
  ASSERT_GE(none, 0);
  ASSERT_GE(ucn, 0);
  // The set number sits in flags above ENUM_VALUE_SET_SHIFT: "any" and "none" belong to set 1,
  // "ucn" to set 2.
  EXPECT_EQ(bidi[any].flags >> ENUM_VALUE_SET_SHIFT, 1u);
  EXPECT_EQ(bidi[none].flags >> ENUM_VALUE_SET_SHIFT, 1u);
  EXPECT_EQ(bidi[ucn].flags >> ENUM_VALUE_SET_SHIFT, 2u);
}

TEST(OptionEnumsDeathTest, ValueLookupOnAnOptionWithoutEnumerationIsInternal)
{
  int value;
  // Asking -fmax-errors=, which has no enumeration, for an enum value ends in an internal compiler
  // error.
  EXPECT_DEATH(opt_enum_arg_to_value(OPT_fmax_errors_, "1", &value, 0), "internal compiler error");
}

} // namespace
