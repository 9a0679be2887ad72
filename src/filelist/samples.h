#pragma once

namespace platform {
class ListView;
}

// The sample presentations in the "Samples" folder beside the program, recorded once into
// the settings value "Snapshot" and put into the list on request.
namespace Main {

// Records the full paths of the files in the samples folder, joined with "|" and scrambled
// with the sample key. An empty or missing folder records "", so a later start-up records
// again.
void RecordSampleFiles();

// Appends the recorded files that still exist and are not listed yet, then offers to open
// the samples folder. A damaged or missing record adds nothing; the offer is still made.
void AddSampleFiles(platform::ListView& list);

}  // namespace Main
