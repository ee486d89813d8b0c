// LIST_: the small doubly linked list of 64-bit values (deferred calls, the
// TCP connections' message queues). The list takes no lock: a list shared
// between threads is guarded by its owner.
// Sources: list.cpp.
#pragma once

#include <cstdint>

struct ListNode {
    uint64_t value;
    ListNode *next;
    ListNode *previous;
};

struct List {
    ListNode *first;
    ListNode *last;
    uint32_t count;
    uint32_t ownerFlag; // 1 for lists made by LIST_Create
};

// A new empty list, or null when no memory is left.
List *LIST_Create();
// Appends a value at the end; false when no memory is left.
bool LIST_Append(List *list, uint64_t value);
// Unlinks and frees the first node; returns its value, 0 when empty.
uint64_t LIST_PopFront(List *list);
uint32_t LIST_Count(const List *list);
// Frees the nodes and the list.
void LIST_Destroy(List *list);
