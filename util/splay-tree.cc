/*
 * Ordered maps over word-sized keys kept by top-down splaying. Lookup, insertion and successor
 * each splay first, leaving the key's node or a key-order neighbour at the root, then decide by
 * one comparison with that root. The minimum is walked to without splaying, and freeing pops nodes
 * from a stack threaded through their link fields instead of recursing.
 */
#include "util/splay-tree.h"

#include "util/alloc.h"

#include <cstdlib>

splay_tree *splay_tree_new(splay_tree_compare_fn compare, splay_tree_delete_key_fn delete_key,
                           splay_tree_delete_value_fn delete_value)
{
  splay_tree *tree = static_cast<splay_tree *>(alloc_or_die(sizeof(splay_tree)));
  tree->root = nullptr;
  tree->compare = compare;
  tree->delete_key = delete_key;
  tree->delete_value = delete_value;
  return tree;
}

void free_splay_subtree(splay_tree *tree, splay_tree_node *node)
{
  if (!node)
    return;
  node->link = nullptr;
  // Each node popped pushes its children before it is freed, so even a tree as deep as it is long
  // is freed without recursion.
  splay_tree_node *pending = node;
  while (pending) {
    splay_tree_node *current = pending;
    pending = current->link;
    if (current->left) {
      current->left->link = pending;
      pending = current->left;
    }
    if (current->right) {
      current->right->link = pending;
      pending = current->right;
    }
    if (tree->delete_key)
      tree->delete_key(current->key);
    if (tree->delete_value)
      tree->delete_value(current->value);
    free(current);
  }
}

void splay_tree_delete(splay_tree *tree)
{
  if (!tree)
    return;
  free_splay_subtree(tree, tree->root);
  free(tree);
}

// Brings the node of `key`, or the last node on the search path for it (its
// neighbour in key order), to the root. The nodes passed on the way hang off
// two side trees: those greater than the key under `greater`, those smaller
// under `smaller`, which become the new root's subtrees at the end.
static void splay(splay_tree *tree, splay_tree_key key)
{
  splay_tree_node *node = tree->root;
  if (!node)
    return;
  splay_tree_node greater_head = {};
  splay_tree_node smaller_head = {};
  splay_tree_node *greater_min = &greater_head;  // attach point: its left
  splay_tree_node *smaller_max = &smaller_head;  // attach point: its right
  for (;;) {
    int order = tree->compare(key, node->key);
    if (order < 0) {
      if (!node->left)
        break;
      // Zig-zig: rotate right first. Splaying 2 in 10, 5, 2 (each the left child of the one
      // before) puts 5 above 10, hangs 5 on the greater side, and ends with 2 as root, then 5,
      // then 10 down its right.
      if (tree->compare(key, node->left->key) < 0) {
        splay_tree_node *child = node->left;
        node->left = child->right;
        child->right = node;
        node = child;
        // Nothing lies further left, so the rotated node is where the search stops.
        if (!node->left)
          break;
      }
      greater_min->left = node;
      greater_min = node;
      node = node->left;
    } else if (order > 0) {
      if (!node->right)
        break;
      if (tree->compare(key, node->right->key) > 0) {
        splay_tree_node *child = node->right;
        node->right = child->left;
        child->left = node;
        node = child;
        if (!node->right)
          break;
      }
      smaller_max->right = node;
      smaller_max = node;
      node = node->right;
    } else {
      break;
    }
  }
  // The root's own subtrees go to the inner ends of the side trees, whose tops the dummy heads
  // hold, and then the side trees become its subtrees.
  smaller_max->right = node->left;
  greater_min->left = node->right;
  node->left = smaller_head.right;
  node->right = greater_head.left;
  tree->root = node;
}

splay_tree_node *splay_tree_lookup(splay_tree *tree, splay_tree_key key)
{
  splay(tree, key);
  if (tree->root && tree->compare(key, tree->root->key) == 0)
    return tree->root;
  return nullptr;
}

splay_tree_node *splay_tree_insert(splay_tree *tree, splay_tree_key key, splay_tree_value value)
{
  splay(tree, key);
  splay_tree_node *root = tree->root;
  int order = root ? tree->compare(key, root->key) : 0;
  if (root && order == 0) {
    if (tree->delete_value)
      tree->delete_value(root->value);
    root->value = value;
    return root;
  }
  splay_tree_node *node = static_cast<splay_tree_node *>(alloc_or_die(sizeof(splay_tree_node)));
  node->key = key;
  node->value = value;
  node->link = nullptr;
  node->left = nullptr;
  node->right = nullptr;
  // When the key sorts before the root, the splay left only smaller keys in root->left, so the new
  // node takes that subtree and the old root goes to its right; the other branch mirrors this.
  if (root && order < 0) {
    node->left = root->left;
    node->right = root;
    root->left = nullptr;
  } else if (root) {
    node->right = root->right;
    node->left = root;
    root->right = nullptr;
  }
  tree->root = node;
  return node;
}

static splay_tree_node *leftmost(splay_tree_node *node)
{
  while (node && node->left)
    node = node->left;
  return node;
}

splay_tree_node *splay_tree_successor(splay_tree *tree, splay_tree_key key)
{
  splay(tree, key);
  splay_tree_node *root = tree->root;
  if (!root)
    return nullptr;
  // After the splay the root is the key or one of its two neighbours.
  if (tree->compare(key, root->key) < 0)
    return root;
  // A key equal to or above the root's has its successor at the leftmost node of the right
  // subtree.
  return leftmost(root->right);
}

splay_tree_node *splay_tree_min(splay_tree *tree)
{
  return leftmost(tree->root);
}
