/*
 * Pointers enter at the tail and leave at the head, behind a dummy node made by the constructor.
 * Push swaps itself in as the tail before linking the old tail to it, so the chain is briefly
 * broken; Pop, serialised by popFlag_, then finds no next node and reports empty although count_
 * is nonzero.
 */
#include "engine/graveyard.h"

#include <new>

Graveyard::Graveyard() : head_(new Node{nullptr, {nullptr}}), tail_(head_) {}

Graveyard::~Graveyard() {
  Node* node = head_;
  while (node) {
    Node* next = node->next.load();
    delete node;
    node = next;
  }
}

bool Graveyard::Push(void* item) {
  Node* node = new (std::nothrow) Node{item, {nullptr}};
  if (!node) return false;
  Node* previous = tail_.exchange(node, std::memory_order_acq_rel);
  previous->next.store(node, std::memory_order_release);
  count_.fetch_add(1);
  return true;
}

bool Graveyard::Pop(void** item) {
  if (count_.load() == 0) return false;
  for (;;) {
    LONG expected = 0;
    if (popFlag_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) break;
    YieldProcessor();
  }
  Node* dummy = head_;
  Node* next = dummy->next.load(std::memory_order_acquire);
  if (!next) {  // a push is half done
    popFlag_.store(0, std::memory_order_release);
    return false;
  }
  *item = next->item;
  head_ = next;
  popFlag_.store(0, std::memory_order_release);
  count_.fetch_sub(1);
  // The popped node stays as the new dummy, so only the old dummy is freed.
  delete dummy;
  return true;
}
