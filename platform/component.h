#pragma once
// TComponent: an object that belongs to an owner component and dies with it.
// Components are created with new; an owner frees the components it owns
// (the last inserted first), and deleting a component takes it out of its
// owner. Components may ask to be told when another component dies
// (FreeNotification); owners also tell their components of every insert and
// removal among them.
#include <string>
#include <vector>

#include "platform/persistent.h"
#include "platform/sets.h"
#include "platform/types.h"

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateFlag>;

class TComponent : public TPersistent {
  ZARVO_CLASS(TComponent, TPersistent)
  // AOwner (may be null) takes the new component and frees it with itself.
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  Integer ComponentCount() const { return static_cast<Integer>(FComponents.size()); }
  // The owned component at Index; EListError "List index out of bounds (%d)".
  TComponent* Components(Integer Index) const;
  // Position in the owner's list, -1 without owner; setting it moves the
  // component (clamped to the list).
  Integer ComponentIndex() const;
  void SetComponentIndex(Integer Value);

  const std::string& Name() const { return FName; }
  // A valid identifier or empty ("'%s' is not a valid component name"),
  // unique among the owner's components ("A component named %s already exists").
  virtual void SetName(const std::string& NewName);
  Integer Tag() const { return FTag; }
  void SetTag(Integer Value) { FTag = Value; }
  TComponentState ComponentState() const { return FComponentState; }

  // The owned component of that name (ASCII case ignored); null when absent.
  TComponent* FindComponent(const std::string& AName) const;
  // Takes AComponent into this owner (out of its former owner, if any).
  void InsertComponent(TComponent* AComponent);
  // Lets go of an owned component without freeing it.
  void RemoveComponent(TComponent* AComponent);
  // Frees every owned component, the last inserted first.
  void DestroyComponents();
  // Marks this component and all it owns as being destroyed (csDestroying).
  void Destroying();

  // AComponent will get Notification(this, opRemove) when this component
  // dies, and this one when AComponent dies.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  std::string GetNamePath() override;

 protected:
  // AComponent was inserted into or is being removed from the owner, or a
  // component that asked for free notification is dying. A component made
  // with its owner arrives (opInsert) from the TComponent constructor, before
  // its own part exists; a dying one from the TComponent destructor, after
  // its own part is gone: compare it or test Is<>() (which then sees a
  // TComponent), never cast it down. Overrides call the base, which forgets
  // a dying component and passes the news to the owned components.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Raises when AComponent (owned by this one) may not be renamed.
  virtual void ValidateRename(TComponent* AComponent, const std::string& CurName,
                              const std::string& NewName);
  // Raises when AComponent may not be inserted into this component.
  virtual void ValidateContainer(TComponent* AComponent);
  // Raises when this component may not take AComponent.
  virtual void ValidateInsert(TComponent* AComponent);
  TPersistent* GetOwner() override { return FOwner; }

 private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::string FName;
  Integer FTag = 0;
  TComponentState FComponentState;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};
