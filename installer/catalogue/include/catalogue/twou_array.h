#pragma once
// TwouArray: a growable array of rows, each an array of text strings (UTF-8).
//
// A catalogue has a hundred thousand rows of short texts, so the table keeps every field in
// one block of text, each followed by a zero, and only offsets per field: no allocation per
// row or per field. Rows and fields are views into the table, valid until the next append;
// a field reads as text (c_str, comparison) and converts to std::string where one is needed.

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

class TwouArray;

class TwouField {
 public:
  TwouField(const char* data, size_t size) : data_(data), size_(size) {}
  const char* c_str() const { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  friend bool operator==(const TwouField& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const TwouField& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const TwouField& a, const char* b) { return a.view() == b; }
  friend bool operator==(const TwouField& a, const TwouField& b) { return a.view() == b.view(); }
  friend std::string operator+(std::string a, const TwouField& b) { return a.append(b.view()); }
  friend std::ostream& operator<<(std::ostream& out, const TwouField& f) { return out << f.view(); }

 private:
  const char* data_;
  size_t size_;
};

class TwouRow {
 public:
  TwouRow(const TwouArray& table, size_t row) : table_(&table), row_(row) {}
  size_t size() const;
  bool empty() const { return size() == 0; }
  TwouField operator[](size_t field) const;
  friend bool operator==(const TwouRow& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }
  friend std::ostream& operator<<(std::ostream& out, const TwouRow& row) {
    out << "{";
    for (size_t i = 0; i < row.size(); ++i) out << (i ? ", \"" : "\"") << row[i] << "\"";
    return out << "}";
  }

 private:
  const TwouArray* table_;
  size_t row_;
};

class TwouArray {
 public:
  // An input iterator: rows are made on the fly, so the standard algorithms take it as such.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TwouRow;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TwouRow;

    Iterator() = default;
    Iterator(const TwouArray& table, size_t row) : table_(&table), row_(row) {}
    TwouRow operator*() const { return TwouRow(*table_, row_); }
    Iterator& operator++() {
      ++row_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++row_;
      return before;
    }
    bool operator==(const Iterator& other) const { return row_ == other.row_; }

   private:
    const TwouArray* table_ = nullptr;
    size_t row_ = 0;
  };

  TwouArray() = default;
  TwouArray(std::initializer_list<std::initializer_list<std::string_view>> rows) {
    for (const auto& row : rows) AppendRow(row);
  }

  // Room for `rows` rows of `fields` fields in all, holding `textBytes` bytes with their zeros.
  void Reserve(size_t rows, size_t fields, size_t textBytes) {
    rowFirst_.reserve(rows);
    fieldStart_.reserve(fields);
    text_.reserve(textBytes);
  }
  void AppendRow(std::initializer_list<std::string_view> fields) { AppendRow(fields.begin(), fields.size()); }
  void AppendRow(const std::string_view* fields, size_t count) {
    rowFirst_.push_back(fieldStart_.size());
    for (size_t i = 0; i < count; ++i) {
      fieldStart_.push_back(text_.size());
      text_.append(fields[i]);
      text_.push_back('\0');
    }
  }

  size_t size() const { return rowFirst_.size(); }
  bool empty() const { return rowFirst_.empty(); }
  TwouRow operator[](size_t row) const { return TwouRow(*this, row); }
  TwouRow front() const { return TwouRow(*this, 0); }
  TwouRow back() const { return TwouRow(*this, size() - 1); }
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, size()); }

  friend bool operator==(const TwouArray& a, const TwouArray& b) {
    return a.text_ == b.text_ && a.fieldStart_ == b.fieldStart_ && a.rowFirst_ == b.rowFirst_;
  }
  friend std::ostream& operator<<(std::ostream& out, const TwouArray& table) {
    for (TwouRow row : table) out << row;
    return out;
  }

 private:
  friend class TwouRow;
  std::string text_;                // every field, each followed by a zero
  std::vector<size_t> fieldStart_;  // where each field starts in text_
  std::vector<size_t> rowFirst_;    // each row's first field in fieldStart_
};

inline size_t TwouRow::size() const {
  size_t end = row_ + 1 < table_->rowFirst_.size() ? table_->rowFirst_[row_ + 1] : table_->fieldStart_.size();
  return end - table_->rowFirst_[row_];
}

inline TwouField TwouRow::operator[](size_t field) const {
  size_t index = table_->rowFirst_[row_] + field;
  size_t start = table_->fieldStart_[index];
  size_t end = index + 1 < table_->fieldStart_.size() ? table_->fieldStart_[index + 1] : table_->text_.size();
  return TwouField(table_->text_.data() + start, end - start - 1);
}

}  // namespace installer
