// The --figures request: the six tallies of a log as JSON, without a run.
//
// The log is read by the run's own loop (log_reading.h), so its lines,
// tallies and failures are the run's, but no board file is read, no key is
// waited for and no report is written. The JSON goes to the standard
// output in one write once the whole log is read; a log that cannot be read
// gives the run's error number as the exit code and its reason on the
// standard error, and no JSON at all. A break ends it with 255 and no JSON.
// The warnings about the log's lines that a run gives go to the standard
// error too.
#ifndef MOLTAR_RUN_FIGURES_REQUEST_H_
#define MOLTAR_RUN_FIGURES_REQUEST_H_

#include "run/requests.h"

namespace moltar {

// `call.words` holds the log's name alone.
int ReportFigures(const RequestCall& call);

}  // namespace moltar

#endif  // MOLTAR_RUN_FIGURES_REQUEST_H_
