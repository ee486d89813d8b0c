// The doubly linked list of 64-bit values.
#include "core/interp/list.h"

#include <new>

// Keeps a queue of 64-bit values in heap nodes, appended at the tail and taken from the head, with
// both end pointers null when it is empty.
List *LIST_Create()
{
    return new (std::nothrow) List{nullptr, nullptr, 0, 1};
}

bool LIST_Append(List *list, uint64_t value)
{
    ListNode *node = new (std::nothrow) ListNode{value, nullptr, list->last};
    if (node == nullptr)
        return false;
    if (list->last != nullptr)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
    ++list->count;
    return true;
}

// A stored 0 looks like an empty list, so callers that store 0 must check LIST_Count first.
uint64_t LIST_PopFront(List *list)
{
    ListNode *node = list->first;
    if (node == nullptr)
        return 0;
    list->first = node->next;
    if (list->first != nullptr)
        list->first->previous = nullptr;
    else
        list->last = nullptr;
    --list->count;
    uint64_t value = node->value;
    delete node;
    return value;
}

uint32_t LIST_Count(const List *list)
{
    return list->count;
}

void LIST_Destroy(List *list)
{
    if (list == nullptr)
        return;
    while (list->first != nullptr)
        LIST_PopFront(list);
    delete list;
}
