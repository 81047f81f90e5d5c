// The plots of a table run: their files opened before the first row, so that
// a path that cannot be written fails at once rather than after the whole
// table; their points gathered with the rows; drawn and put in place after
// the last, each whole on its own, the plot before the error plot.
#pragma once

#include <string>
#include <vector>

#include "table/files/replaced_file.h"
#include "table/plot/error_plot.h"
#include "table/plot/value_plot.h"
#include "table/run/row_reference.h"
#include "tabulation/row.h"

namespace table {

// The plots the command line asks for.
struct PlotRequest {
  bool plot = false;
  std::string plot_path;  // a plain path, never expanded
  bool log_y = false;
  bool error_plot = false;
  std::string error_plot_path;
};

class Plots {
 public:
  enum class Opened {
    kOpen,
    kCannotWrite,           // failure() says why
    kBothOnStandardOutput,  // the plot and the error plot
    kSameFile,
  };

  // The files the request names; "-" stands for the descriptor given.
  // Standard output takes one plot at most.
  Opened open(const PlotRequest& request, int standard_output);

  // A plot takes standard output: the rows are not written there.
  bool on_standard_output() const;

  // Room for the points of the table's rows.
  void reserve(int rows);

  // One row, without the reference and with it.
  void add(double x, const tabulation::RowValue& value);
  void add(double x, const tabulation::RowValue& value, const RowReference& reference);

  // Nothing of them is written.
  void abandon();

  // Both drawn into their files; false where one could not be, failure()
  // saying why.
  bool finish(const PlotTitle& title);

  // Why the file that failed to open or to be written failed.
  const std::string& failure() const { return failed_->failure(); }

 private:
  bool plot_ = false, error_plot_ = false, log_y_ = false;
  ReplacedFile plot_file_, error_plot_file_;
  const ReplacedFile* failed_ = &plot_file_;
  std::vector<PlotPoint> points_;
  std::vector<ErrorPoint> error_plot_points_;
};

}  // namespace table
