// The CPU time of a run's tree of processes where no cgroup counts it. The
// kernel adds a child's CPU time to its parent's when the parent waits for
// it, and drops it when it reaps the child itself (the parent ignores
// SIGCHLD, or set SA_NOCLDWAIT). So the tree's time is what its root (the
// keeper, a subreaper: every process of the run descends from it) has
// waited for, plus what looks at /proc while the run goes saw of the
// processes that ended without being waited for. Each look reads the CPU
// time of every process of the tree; a process that ends unwaited for is
// counted as far as the look before its end saw it. Only a cgroup counts
// what such a process used after that look.
#ifndef JUDGE_TREE_CPU_H
#define JUDGE_TREE_CPU_H

#include <map>
#include <set>

#include <sys/types.h>

namespace judge {

class TreeCpu {
 public:
  // The tree of the calling process, which is its root.
  TreeCpu();

  // A look at every process of the tree.
  void look();

  // The tree's CPU seconds as of the last look.
  double seconds() const;

  // The tree's CPU seconds once every process of it has ended and been
  // reaped.
  double ended();

 private:
  struct Seen {
    pid_t parent;
    unsigned long long start;  // distinguishes a process from a later one of its id
    double own;                // its threads, living and ended
    double waited;             // its children that it waited for
  };
  // Counts what the processes of the last look that are gone used and no
  // process of the tree waited for; `now`: the tree at this look.
  void count_lost(const std::map<pid_t, Seen>& now, double root_waited);

  pid_t root_;
  std::map<pid_t, Seen> tree_;  // at the last look
  std::set<pid_t> others_;      // the processes of the last look not in the tree
  double root_waited_ = 0;      // the root's children's usage at the last look
  double lost_ = 0;             // what ended unwaited for
};

}  // namespace judge

#endif
