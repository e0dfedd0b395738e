/*
 * Keeps a connection's outgoing bytes in a doubly linked chain of pool items, tracked by first,
 * last and count. AppendToSendList fills the tail item and, once it is full, links in items taken
 * from the pool in one batch. UnlinkFirstItem detaches the head and keeps first, last and count
 * consistent. The two drain functions both go through it, either returning items to the pool or
 * freeing them.
 */
#include "engine/socket_object.h"

#include <algorithm>

int AppendToSendList(SendList& list, const BYTE* data, int length) {
  int appended = 0;
  // Items taken from the pool in one go for the rest of the bytes, not yet
  // linked into the list.
  BufferItem* taken = nullptr;
  while (length > 0) {
    BufferItem* last = list.last;
    if (!last || static_cast<uint32_t>(last->length) >= last->capacity) {
      if (!taken) {
        const uint32_t itemSize = list.pool->ItemSize();
        // The request covers all remaining bytes, rounded up; e.g. 5000 bytes with 4096-byte items
        // asks for 2.
        taken = list.pool->GetSendItems((static_cast<uint32_t>(length) + itemSize - 1) / itemSize);
      }
      BufferItem* item = taken;
      // When the pool yields nothing, the bytes already appended stay in the list and the
      // shortfall shows in the smaller return value.
      if (!item) return appended;
      taken = item->next;
      item->next = nullptr;
      item->previous = last;
      if (last) {
        last->next = item;
      } else {
        list.first = item;
      }
      list.last = item;
      ++list.count;
      last = item;
    }
    int room = static_cast<int>(last->capacity) - last->length;
    int piece = std::min(room, length);
    CopyIntoItem(last->data + last->length, data, piece);
    last->length += piece;
    data += piece;
    length -= piece;
    appended += piece;
  }
  return appended;
}

BufferItem* UnlinkFirstItem(SendList& list) {
  BufferItem* item = list.first;
  if (!item) return nullptr;
  list.first = item->next;
  if (list.first) {
    list.first->previous = nullptr;
  } else {
    list.last = nullptr;
  }
  --list.count;
  item->next = nullptr;
  return item;
}

void ReturnSendList(SendList& list) {
  while (BufferItem* item = UnlinkFirstItem(list)) list.pool->ReturnBufferItem(item);
}

void FreeSendList(SendList& list) {
  while (BufferItem* item = UnlinkFirstItem(list)) list.pool->FreeBufferItem(item);
}
