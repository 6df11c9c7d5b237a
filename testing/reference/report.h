// The reference of what the report files hold: the colour texts and the
// whole bytes of the .ans and .asc files for the parameters, a board title
// and the finished figures.
//
// Guarantees: builds each file as one string, line by line in the order
// the table is drawn; nothing here shares code with src/.
#ifndef MOLTAR_TESTING_REFERENCE_REPORT_H_
#define MOLTAR_TESTING_REFERENCE_REPORT_H_

#include <array>
#include <string>

#include "reference/log.h"
#include "reference/parameters.h"

namespace moltar::reference {

enum class Pass { kAns, kAsc };

// The whole content of the .ans or the .asc file.
std::string ReportText(Pass pass, const Parameters& parameters, const std::string& board_title,
                       const std::array<Figures, kBucketCount>& figures);

}  // namespace moltar::reference

#endif  // MOLTAR_TESTING_REFERENCE_REPORT_H_
