#pragma once
// The node list of the test documents (the unit tests' and the fuzz target's): the
// count, then per node its id and its record. Reading starts the list anew; the
// other modes pass every node's Archive.
#include <cstdint>

#include "foundation/containers/lists.h"
#include "foundation/stream/object_stream.h"

template <class T>
void ArchiveNodeList(CMyFile& file, TList<T>& nodes)
{
    int32_t count = nodes.count;
    if (file.mode == CMyFile::kModeRead) {
        if (file.SerializeCount(count, 8)) {
            nodes.RemoveAll();
            for (int32_t i = 0; i < count; ++i) {
                uint32_t id = 0;
                file.SerializeId(id);
                T* node = nodes.AddNew();
                file.Add(id, node);
                node->Archive(file);
            }
        }
    } else {
        file.SerializeCount(count, 8);
        T* cursor = nodes.head;
        while (T* node = nodes.GetNextItem(cursor)) {
            file.ArchiveId(node);
            node->Archive(file);
        }
    }
}
