#include "data_files/data_folder.h"

#include "data_files/data_files.h"

#include <string>

namespace ky::data_files {

DataFolderContents load_data_folder(std::span<const std::filesystem::path> resource_folders)
{
    DataFolderContents contents;
    contents.folder = find_data_folder(resource_folders);
    if (!contents.folder)
        return contents;
    contents.dot_skill_ids = read_dot_skill_ids(*contents.folder);
    // Not a translation path: read from the folder only, and no notice.
    if (auto text = read_text(contents.folder, "abnormals.json"))
        contents.stack_limits = abnormal_stacks::load_table(*text);
    return contents;
}

}
