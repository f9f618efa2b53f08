// The one list type of the archive library: a doubly linked list that owns its nodes.
//
// A node type has `next` and `previous` pointers.  Head and tail are both empty exactly when
// count is 0.  Destroying the list deletes its nodes.
#pragma once

#include <cstdint>

namespace archive {

template <typename Node>
struct OwnedList {
  Node* head = nullptr;
  Node* tail = nullptr;
  uint32_t count = 0;

  OwnedList() = default;
  ~OwnedList() { Clear(); }
  OwnedList(const OwnedList&) = delete;
  OwnedList& operator=(const OwnedList&) = delete;

  void PushBack(Node* node) {
    node->next = nullptr;
    node->previous = tail;
    if (tail != nullptr) {
      tail->next = node;
    } else {
      head = node;
    }
    tail = node;
    ++count;
  }

  void InsertAfter(Node* at, Node* node) {
    node->previous = at;
    node->next = at->next;
    if (at->next != nullptr) {
      at->next->previous = node;
    } else {
      tail = node;
    }
    at->next = node;
    ++count;
  }

  void InsertBefore(Node* at, Node* node) {
    node->next = at;
    node->previous = at->previous;
    if (at->previous != nullptr) {
      at->previous->next = node;
    } else {
      head = node;
    }
    at->previous = node;
    ++count;
  }

  // Takes a node of this list out of it (the caller owns it then).
  void Unlink(Node* node) {
    if (node->previous != nullptr) {
      node->previous->next = node->next;
    } else {
      head = node->next;
    }
    if (node->next != nullptr) {
      node->next->previous = node->previous;
    } else {
      tail = node->previous;
    }
    node->next = node->previous = nullptr;
    --count;
  }

  // Forgets the nodes without deleting them (they have been handed on).
  void Release() {
    head = tail = nullptr;
    count = 0;
  }

  void Clear() {
    for (Node* n = head; n != nullptr;) {
      Node* next = n->next;
      delete n;
      n = next;
    }
    Release();
  }
};

}  // namespace archive
