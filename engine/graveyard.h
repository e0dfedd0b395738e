// An unbounded FIFO of pointers: lock-free push, pops serialised by a flag.
#pragma once
#include <windows.h>

#include <atomic>

class Graveyard {
 public:
  Graveyard();
  ~Graveyard();
  Graveyard(const Graveyard&) = delete;
  Graveyard& operator=(const Graveyard&) = delete;

  // Returns false only when no node can be allocated.
  bool Push(void* item);
  bool Pop(void** item);
  LONG Count() const { return count_.load(); }

 private:
  struct Node {
    void* item;
    std::atomic<Node*> next;
  };
  std::atomic<LONG> popFlag_{0};
  std::atomic<LONG> count_{0};
  Node* head_;
  std::atomic<Node*> tail_;
};
